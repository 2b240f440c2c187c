// A client of the built library, as the application is: it opens the file
// with dlopen, resolves the entries, checks the hash before any call and
// drives both call entries.

#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "abi_client.hpp"
#include "design/sketch_design/compiler.hpp"

namespace carvolane::abi_testing {
namespace {

// Drives the opened library through its synchronous and asynchronous entries and compares the
// replies with exact bytes, decoded values or messages. A reply's first byte tells its kind: 0
// carries a value, 1 an error message from the function, 3 a panic message, such as for an unknown
// id or arguments that do not decode. Synchronous replies come back as a copy, while asynchronous
// ones land in the process-wide inbox under the port given with the call. Tests therefore pick
// distinct ports, wait for the number they expect and only then read. The ids below have to match
// the library's own table.
constexpr std::int32_t kGreet = 31;
constexpr std::int32_t kParseSvg = 36;
constexpr std::int32_t kOutlineText = 20;
constexpr std::int32_t kInspectDxf = 33;
constexpr std::int32_t kParseDxf = 35;
constexpr std::int32_t kDepthPassOrderDefault = 18;
constexpr std::int32_t kGeneratorSettingsDefault = 25;
constexpr std::int32_t kFinishingEnabled = 28;
constexpr std::int32_t kInitApp = 32;
constexpr std::int32_t kToolDefault = 47;

// Opens the library for each test and routes its posted replies to the shared inbox. The posting
// function has to be connected before an asynchronous call is made, or its reply would have no way
// back to the test.
class AbiClient : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.open();
    connect_inbox(engine_);
    // The inbox outlives a single test, and wait_for_ports counts whatever ports it holds. Replies
    // left from an earlier test in the same process would end a wait too soon or show up as
    // duplicates. This clears replies and progress only; the refused count and the closed ports
    // stay as they were.
    clear_inbox();
  }
  Engine engine_;
};

TEST_F(AbiClient, GreetAnswersSuccessWithTheGreeting) {
  // The reply is the success byte, then the text as a little-endian 32-bit count and its bytes:
  // "Hello, " is 7 bytes, "abc" 3 and "!" 1, hence 11, 0, 0, 0.
  EXPECT_EQ(engine_.sync(kGreet, text_args("abc")),
            ByteVec({0, 11, 0, 0, 0, 'H', 'e', 'l', 'l', 'o', ',', ' ', 'a', 'b', 'c', '!'}));
  const ByteVec empty = engine_.sync(kGreet, text_args(""));
  EXPECT_EQ(wire::decode_exact<std::string>(empty.data() + 1, empty.size() - 1), "Hello, !");
}

TEST_F(AbiClient, PreflightReportsTheIssuesOfADefaultJob) {
  // Arguments lie back to back in the buffer with no separators, so a test can build a list by
  // appending encodings. An absent optional argument is the single byte 0.
  ByteVec args = wire::encode_to_bytes(generator_settings_default());
  args.push_back(0);  // no relief definition
  const ByteVec reply = engine_.sync(42, args);
  ASSERT_EQ(reply.at(0), 0);
  const auto report = wire::decode_exact<PreflightReport>(reply.data() + 1, reply.size() - 1);
  // The default tool has no diameter, which blocks generation.
  ASSERT_FALSE(report.issues.empty());
  EXPECT_EQ(report.issues[0].severity, IssueSeverity::blocking);

  // The settings without the relief definition's presence byte are short.
  args.pop_back();
  EXPECT_EQ(panic_text(engine_.sync(42, args)), "failed to fill whole buffer");
}

TEST_F(AbiClient, ParseSvgAnswersTheGeometryOrTheReadersMessage) {
  // Appends the threshold after the text, the order in which the function decodes them; swapping
  // the two would give a decoding panic or nonsense instead of a reader's answer.
  const auto call = [&](const std::string& text) {
    ByteVec args = wire::encode_to_bytes(text);
    const ByteVec threshold = wire::encode_to_bytes(0.1);
    args.insert(args.end(), threshold.begin(), threshold.end());
    return engine_.sync(kParseSvg, args);
  };
  const ByteVec reply = call(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="20">)"
                             R"(<path d="M0 0 L5 0 L5 5 Z"/></svg>)");
  ASSERT_EQ(reply.at(0), 0);
  const auto geometry = wire::decode_exact<SvgGeometry>(reply.data() + 1, reply.size() - 1);
  ASSERT_EQ(geometry.paths.size(), 1u);
  EXPECT_TRUE(geometry.paths[0].closed);
  EXPECT_EQ(geometry.width, 10);
  EXPECT_EQ(geometry.height, 20);
  // A document the reader refuses comes back as action 1 with its message, not as a panic: the
  // arguments themselves decoded well.
  EXPECT_EQ(error_text(call(R"(<svg width="0" height="0"/>)")), "Failed to parse SVG: InvalidSize");
}

TEST_F(AbiClient, OutlineTextAnswersTheDocumentOrTheSentence) {
  // Encodes the seven arguments in wire order: font bytes, text, three numbers, an optional number
  // left empty, and the alignment. Each part has its own type, so the literals must stay doubles;
  // an int such as 10 would be encoded in another width and shift all that follows.
  const auto call = [&](const std::vector<std::uint8_t>& font, const std::string& alignment) {
    ByteVec args = wire::encode_to_bytes(font);
    for (const ByteVec& part : {wire::encode_to_bytes(std::string("Hi")), wire::encode_to_bytes(10.0),
                                wire::encode_to_bytes(0.0), wire::encode_to_bytes(0.0),
                                wire::encode_to_bytes(std::optional<double>{}), wire::encode_to_bytes(alignment)}) {
      args.insert(args.end(), part.begin(), part.end());
    }
    return engine_.sync(kOutlineText, args);
  };
  const std::string path = CARVOLANE_OUTLINE_FONT;
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> font(std::istreambuf_iterator<char>(in), {});
  // A font that cannot be opened reads as an empty vector, so this stops the test with the path
  // instead of letting the engine complain about the font.
  ASSERT_FALSE(font.empty()) << path;
  const ByteVec reply = call(font, "left");
  ASSERT_EQ(reply.at(0), 0);
  const auto svg = wire::decode_exact<std::string>(reply.data() + 1, reply.size() - 1);
  // Searching backwards from position 0 can match only at the start, so this is a prefix check.
  EXPECT_EQ(svg.rfind("<svg xmlns=", 0), 0u);
  // Alignment names are matched by case: "left" passes above, "Center" is refused.
  EXPECT_EQ(error_text(call(font, "Center")), "Text alignment must be left, center, or right.");
  EXPECT_EQ(error_text(call({1, 2, 3}, "left")), "The selected file is not a supported OpenType font.");
}

TEST_F(AbiClient, DxfInspectionAndImportAnswerThroughTheSynchronousEntry) {
  // A minimal DXF of group code and value lines. $INSUNITS 1 means inches, which inspection
  // reports as the scale 25.4; the single line on layer "Cut" runs from (0, 0) to (1, 0).
  const std::string text =
      "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n1\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
      "0\nLINE\n8\nCut\n10\n0\n20\n0\n11\n1\n21\n0\n0\nENDSEC\n0\nEOF\n";
  const ByteVec file(text.begin(), text.end());
  // The file travels as a byte list, so encoding it puts a count in front; passing the raw bytes
  // would make the decoder take the first four as that count.
  const ByteVec inspected = engine_.sync(kInspectDxf, wire::encode_to_bytes(file));
  ASSERT_EQ(inspected.at(0), 0);
  EXPECT_EQ(wire::decode_exact<DxfInfo>(inspected.data() + 1, inspected.size() - 1), (DxfInfo{25.4, {"Cut"}}));

  const auto parse = [&](double scale, const std::vector<std::string>& layers) {
    ByteVec args = wire::encode_to_bytes(file);
    for (const ByteVec& more : {wire::encode_to_bytes(scale), wire::encode_to_bytes(layers)}) {
      args.insert(args.end(), more.begin(), more.end());
    }
    return engine_.sync(kParseDxf, args);
  };
  const ByteVec reply = parse(25.4, {"Cut"});
  ASSERT_EQ(reply.at(0), 0);
  const auto geometry = wire::decode_exact<SvgGeometry>(reply.data() + 1, reply.size() - 1);
  ASSERT_EQ(geometry.paths.size(), 1u);
  // The end point x = 1 times the scale argument 25.4 gives 25.4.
  EXPECT_EQ(geometry.paths[0].points.back(), (Point2D{25.4, 0}));
  EXPECT_EQ(error_text(parse(25.4, {})), "Select at least one DXF layer");
  EXPECT_EQ(error_text(engine_.sync(kInspectDxf, wire::encode_to_bytes(ByteVec{'0', '\n'}))),
            "Invalid DXF: group code 0 has no value line at line 1");
}

// One bad call: the bytes copied in, the buffer's capacity, the data length claimed for it, and
// the panic text expected. Capacity and length are separate because the engine uses them
// differently, the first as the limit for reading and the second for the check afterwards.
struct MalformedSync {
  const char* name;
  ByteVec args;
  std::int32_t capacity;
  std::int32_t length;
  std::string text;
};

TEST_F(AbiClient, MalformedBuffersGetPanicRepliesAndTheLibraryStaysUsable) {
  const ByteVec abc = text_args("abc");
  // A count of 2^31-1 followed by only 10 bytes, 14 in all. The call must fail for want of data
  // rather than try to hold a text of that size.
  ByteVec huge_count = wire::encode_to_bytes(std::numeric_limits<std::int32_t>::max());
  huge_count.resize(huge_count.size() + 10, 'a');
  // "abc" encodes to 4 + 3 = 7 bytes. With capacity 6 the read itself runs out. With capacity 7
  // and length 5 all 7 bytes are read, and only the closing comparison fails, with the claimed
  // length on the left and the bytes read on the right. With 8 and 8 the same check finds one byte
  // left over.
  const MalformedSync cases[] = {
      {"capacity ends inside the text", abc, 6, 7, "failed to fill whole buffer"},
      {"one trailing byte", abc, 8, 8, "assertion `left == right` failed\n  left: 8\n right: 7"},
      {"data length short of what is read", abc, 7, 5, "assertion `left == right` failed\n  left: 5\n right: 7"},
      {"count of 2^31-1 with 10 bytes left", huge_count, 14, 14, "failed to fill whole buffer"},
      {"negative count", wire::encode_to_bytes(std::int32_t{-1}), 4, 4, "capacity overflow"},
      {"invalid UTF-8", ByteVec{1, 0, 0, 0, 0xFF}, 5, 5, "invalid utf-8 sequence of 1 bytes from index 0"},
      {"empty buffer", {}, 0, 0, "failed to fill whole buffer"},
  };
  for (const MalformedSync& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(panic_text(engine_.sync_raw(kGreet, c.args, c.capacity, c.length)), c.text);
  }
  // A well-formed call after the whole series shows that a panic ends only its own call.
  EXPECT_EQ(engine_.sync(kGreet, text_args("ok"))[0], 0);
}

TEST_F(AbiClient, IdsOutsideTheEntrysTableGetPanicRepliesNamingThem) {
  EXPECT_EQ(panic_text(engine_.sync(0, {})), "No synchronous engine function has id 0");
  EXPECT_EQ(panic_text(engine_.sync(53, {})), "No synchronous engine function has id 53");
  // Id 47 does exist, but only behind the asynchronous entry; the two entries do not share ids.
  EXPECT_EQ(panic_text(engine_.sync(kToolDefault, {})), "No synchronous engine function has id 47");

  engine_.async(kGreet, 1, text_args("abc"));
  // Negative ids go through the same refusal, and the reply still reaches the port given with the
  // call.
  engine_.async(-3, 2, {});
  const auto replies = wait_for_ports(2);
  ASSERT_EQ(replies.at(1).size(), 1u);
  EXPECT_EQ(panic_text(replies.at(1)[0]), "No asynchronous engine function has id 31");
  EXPECT_EQ(panic_text(replies.at(2)[0]), "No asynchronous engine function has id -3");
}

// Every id from 1 to the last (53 is the first unknown one, above) reaches a
// built function through one of the two entries: the arguments, a single
// byte that fits no function's argument list, are decoded and refused. A
// function missing from the build would answer an error reply instead,
// before reading its arguments.
TEST_F(AbiClient, EveryIdInTheTableReachesABuiltFunction) {
  constexpr std::int32_t kLastId = 52;
  const ByteVec garbage{0xFF};
  std::vector<std::int32_t> asynchronous;
  for (std::int32_t id = 1; id <= kLastId; ++id) {
    SCOPED_TRACE(id);
    const ByteVec reply = engine_.sync(id, garbage);
    ASSERT_EQ(action_of(reply), 3) << (action_of(reply) == 1 ? error_text(reply) : "");
    // The synchronous entry's own refusal sorts the ids: those it does not know are tried again on
    // the asynchronous entry, with the id doubling as the port. Any other panic text means that
    // the function was found and refused the byte.
    if (panic_text(reply) == "No synchronous engine function has id " + std::to_string(id)) {
      asynchronous.push_back(id);
      engine_.async(id, id, garbage);
    }
  }
  // Of the 52 ids, 32 are asynchronous and 20 synchronous. Adding a function means changing
  // kLastId, this count and the first unknown id tested above.
  EXPECT_EQ(asynchronous.size(), 32u);
  const auto replies = wait_for_ports(asynchronous.size());
  for (const std::int32_t id : asynchronous) {
    SCOPED_TRACE(id);
    ASSERT_EQ(replies.count(id), 1u);
    const ByteVec& reply = replies.at(id).at(0);
    ASSERT_EQ(action_of(reply), 3) << (action_of(reply) == 1 ? error_text(reply) : "");
    EXPECT_NE(panic_text(reply), "No asynchronous engine function has id " + std::to_string(id));
  }
}

TEST_F(AbiClient, DefaultsAnswerThroughTheAsynchronousEntry) {
  for (std::int32_t id : {18, 37, 39, 40, 41, 50}) engine_.async(id, id, {});
  engine_.async(kGeneratorSettingsDefault, 100, {});
  engine_.async(kToolDefault, 101, {});
  engine_.async(kInitApp, 102, {});
  engine_.async(kInitApp, 103, {});
  GeneratorSettings finishing;
  finishing.pocketFinishPass = true;
  engine_.async(kFinishingEnabled, 104, wire::encode_to_bytes(finishing));
  engine_.async(kDepthPassOrderDefault, 105, ByteVec{0});  // no arguments expected

  // Six ports from the list of ids and six from 100 to 105 make 12; a call added above must raise
  // this number, or the wait may end before its reply is in.
  const auto replies = wait_for_ports(12);
  for (std::int32_t id : {18, 37, 39, 40, 41, 50}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(replies.at(id).at(0), ByteVec({0, 0, 0, 0, 0}));
  }
  const ByteVec& settings = replies.at(100).at(0);
  ASSERT_EQ(settings[0], 0);
  EXPECT_EQ(wire::decode_exact<GeneratorSettings>(settings.data() + 1, settings.size() - 1),
            generator_settings_default());
  const ByteVec& tool = replies.at(101).at(0);
  EXPECT_EQ(wire::decode_exact<Tool>(tool.data() + 1, tool.size() - 1), tool_default());
  // A function with no value to return answers with the success byte alone, and calling it a
  // second time gives the same.
  EXPECT_EQ(replies.at(102).at(0), ByteVec({0}));
  EXPECT_EQ(replies.at(103).at(0), ByteVec({0}));
  EXPECT_EQ(replies.at(104).at(0), ByteVec({0, 1}));
  EXPECT_EQ(panic_text(replies.at(105).at(0)), "assertion `left == right` failed\n  left: 1\n right: 0");
}

TEST_F(AbiClient, EveryAsynchronousCallGetsExactlyOneReply) {
  GeneratorSettings selected;
  selected.selectedPocketIndices = std::vector<std::uint32_t>{1, 2};
  ByteVec settings = wire::encode_to_bytes(selected);
  ByteVec short_settings(settings.begin(), settings.end() - 1);
  ByteVec long_settings = settings;
  long_settings.push_back(0);
  ByteVec bad_tool_type = settings;
  // Byte 4 lies in the tool type, so the decoder meets variant 9, which the last check of this
  // test expects by name.
  bad_tool_type[4] = 9;

  constexpr int kCalls = 400;
  for (int i = 0; i < kCalls; ++i) {
    // The call number is also the port, so port % 6 later tells which kind of call was made. Kind
    // 0 succeeds, kind 5 returns an error, and the rest panic: one byte short, one byte over, a
    // bad variant and an unknown id.
    switch (i % 6) {
      case 0: engine_.async(kFinishingEnabled, i, settings); break;
      case 1: engine_.async(kFinishingEnabled, i, short_settings); break;
      case 2: engine_.async(kFinishingEnabled, i, long_settings); break;
      case 3: engine_.async(kFinishingEnabled, i, bad_tool_type); break;
      case 4: engine_.async(1000 + i, i, {}); break;
      case 5: engine_.async(17, i, text_args("{}")); break;  // a reader error
    }
  }
  const auto replies = wait_for_ports(kCalls);
  ASSERT_EQ(replies.size(), static_cast<std::size_t>(kCalls));
  for (const auto& [port, list] : replies) {
    SCOPED_TRACE(port);
    ASSERT_EQ(list.size(), 1u);
    const std::uint8_t expected_action = port % 6 == 0 ? 0 : port % 6 == 5 ? 1 : 3;
    EXPECT_EQ(list[0][0], expected_action);
  }
  EXPECT_EQ(panic_text(replies.at(3)[0]), "internal error: entered unreachable code: Invalid variant for ToolType: 9");
}

TEST_F(AbiClient, RefusedPostIsFreedWithOneWarningLine) {
  ::testing::internal::CaptureStdout();
  engine_.async(kToolDefault, kClosedPort, {});
  {
    Inbox& box = inbox();
    std::unique_lock lock(box.mutex);
    // A refused reply is not stored, so wait_for_ports would never see it; the refused count is
    // watched instead. The exact 1 holds only if no earlier post was refused in this process.
    box.arrived.wait_for(lock, std::chrono::seconds(20), [&] { return box.refused.load() == 1; });
  }
  // The count rises inside the receiver, before the engine learns of the refusal and prints its
  // line, so the capture must stay open a little longer.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(inbox().refused.load(), 1);
  EXPECT_EQ(out, "Engine reply to port -7 was dropped: the port does not accept it\n");
  // The next call is unaffected.
  engine_.async(kToolDefault, 5, {});
  EXPECT_EQ(wait_for_ports(1).at(5).size(), 1u);
}

// Run alone in its process (one CTest entry per test), so these really are
// the first calls: they race to create the call handler.
TEST_F(AbiClient, ConcurrentFirstCallsShareOneHandler) {
  // Even threads call synchronously and odd ones asynchronously, 8 of each, with the odd thread
  // numbers as ports. All spin on the flag until every thread exists, so that the calls start as
  // close together as possible.
  constexpr int kThreads = 16;
  std::atomic<bool> go{false};
  std::atomic<int> greeted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      if (t % 2 == 0) {
        const ByteVec reply = engine_.sync(kGreet, text_args(std::to_string(t)));
        if (!reply.empty() && reply[0] == 0) greeted.fetch_add(1);
      } else {
        engine_.async(kToolDefault, t, {});
      }
    });
  }
  go.store(true);
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(greeted.load(), kThreads / 2);
  const auto replies = wait_for_ports(kThreads / 2);
  EXPECT_EQ(replies.size(), static_cast<std::size_t>(kThreads / 2));
  for (const auto& [port, list] : replies) EXPECT_EQ(list.size(), 1u) << port;
}

TEST_F(AbiClient, BuffersAreZeroFilledAndGrowZeroFilled) {
  EXPECT_EQ(engine_.buffer_alloc(0), nullptr);
  std::uint8_t* b = engine_.buffer_alloc(16);
  ASSERT_NE(b, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b[i], 0);
  std::memset(b, 0xAB, 16);
  // Growing may move the block, so the old pointer must not be used again. The 16 old bytes are
  // kept, and bytes 16 to 4095 must read as zero.
  b = engine_.buffer_resize(b, 16, 4096);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b[15], 0xAB);
  for (int i = 16; i < 4096; ++i) ASSERT_EQ(b[i], 0) << i;
  // The engine frees the buffer it is given: hand it to a call.
  const ByteVec reply = [&] {
    // Calls the entry directly because sync and sync_raw allocate a buffer of their own, while
    // this one has to hand over b. It must not be touched afterwards.
    EngineReply r = engine_.call_sync(kGreet, b, 4096, 4);  // count 0xABABABAB is negative
    ByteVec out(r.ptr, r.ptr + r.len);
    engine_.reply_free(r.ptr, r.len);
    return out;
  }();
  EXPECT_EQ(panic_text(reply), "capacity overflow");
}

// Writes to stderr because that is the stream an exit test matches its pattern against.
void on_shutdown() { std::fputs("shutdown hook ran\n", stderr); }

// The statement runs in a child process, so std::exit ends only that one. A normal exit is needed,
// since an abrupt end would skip the work done at process exit.
TEST_F(AbiClient, ShutdownHookRunsWhenTheProcessEnds) {
  EXPECT_EXIT(
      {
        engine_.set_shutdown_hook(&on_shutdown);
        (void)engine_.sync(kGreet, text_args("x"));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "shutdown hook ran");
}

}  // namespace
TEST_F(AbiClient, SketchDesignsCompileConcurrentlyAsTheyDoOneByOne) {
  constexpr std::int32_t kCompileSketchDesign = 17;
  const std::string kinds[] = {"radial", "border",     "repeat",   "star",    "tracery",  "spiral",
                               "kumiko", "celticknot", "palmette", "meander", "seigaiha", "girih"};
  std::vector<std::string> documents;
  for (int k = 0; k < 16; ++k) {
    // Twelve kinds fill 16 documents, so k = 12, 14 and 15 repeat the kinds of 0, 2 and 3, but
    // with another width and rotation: k = 12 is "radial" again, 220 wide and turned by 84 instead
    // of 100 and 0. A reply delivered to the wrong port would thus differ.
    const std::string kind = kinds[k % 12];
    documents.push_back(R"({"version":2,"width":)" + std::to_string(100 + 10 * k) +
                        R"(,"height":120,"components":[{"id":"a","label":"L","kind":")" + kind +
                        R"(","parameters":{"rotation":)" + std::to_string(k * 7) + "}}]}");
  }
  documents[13] = R"({"version":2,"width":120,"height":120,"components":[]})";  // an error reply
  for (int k = 0; k < 16; ++k) engine_.async(kCompileSketchDesign, k, text_args(documents[k]));
  const auto replies = wait_for_ports(16);
  for (int k = 0; k < 16; ++k) {
    SCOPED_TRACE(k);
    // Compiles the same document by a direct call in the test program, one after another, as the
    // reference for the reply from the library.
    const Result<std::string> serial = sketch::compile_sketch_design(documents[k]);
    ASSERT_EQ(replies.at(k).size(), 1u);
    if (serial) {
      EXPECT_EQ(value_of<std::string>(replies.at(k)[0]), *serial);
    } else {
      EXPECT_EQ(error_text(replies.at(k)[0]), serial.error());
    }
  }
  // The loop accepts whatever both sides agree on; this makes sure that document 13 really took
  // the error path.
  EXPECT_EQ(error_text(replies.at(13)[0]), "Use 1\u201312 components.");
}

}  // namespace carvolane::abi_testing
