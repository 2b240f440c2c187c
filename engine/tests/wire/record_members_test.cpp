// A member added to a value type but not to its wire member list would keep
// its start value on the far side of every call, silently: each record's
// member list names every member of its type, each once.

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <tuple>

#include "wire/codec.hpp"
#include "wire/relief_estimate_codec.hpp"

namespace carvolane::wire {
namespace member_count {

// Converts to any member type, so that T{AnyMember{}...} compiles exactly up
// to T's number of members. Only ever named where nothing is evaluated, so
// its conversion needs no body; outside the unnamed namespace, so that clang
// does not ask for one.
struct AnyMember {
  template <class M>
  operator M() const;
};

}  // namespace member_count

namespace {

using member_count::AnyMember;

template <class T, class... Given>
constexpr std::size_t aggregate_member_count() {
  if constexpr (requires { T{Given{}..., AnyMember{}}; }) {
    return aggregate_member_count<T, Given..., AnyMember>();
  } else {
    return sizeof...(Given);
  }
}

template <class T>
constexpr std::size_t listed_member_count() {
  return std::tuple_size_v<std::remove_cvref_t<decltype(RecordFields<T>::members)>>;
}

// The distinct members the list names, told apart by where they sit.
template <class T>
std::size_t distinct_listed_members() {
  const T value{};
  const auto* base = reinterpret_cast<const unsigned char*>(&value);
  std::set<std::ptrdiff_t> offsets;
  std::apply([&](auto... m) { (offsets.insert(reinterpret_cast<const unsigned char*>(&(value.*m)) - base), ...); },
             RecordFields<T>::members);
  return offsets.size();
}

// The aggregate count itself, on types whose members are known here: it must
// see through members that are records, optional values and texts.
struct Probe {
  Tool tool;
  std::optional<double> maybe;
  std::string text;
  bool flag = false;
};
static_assert(aggregate_member_count<Probe>() == 4);
static_assert(aggregate_member_count<Tool>() == 15);

template <class T>
class RecordMembers : public ::testing::Test {};

using Records = ::testing::Types<
    // the job settings first: what every toolpath, G-code, preflight and simulation call carries
    GeneratorSettings, Tool, Material, GeometrySettings, PathRouting,
    // design and toolpath
    Point2D, SvgPath, SvgGeometry, DxfSkipCount, DxfRefusedCount, DxfInfo, Toolpath, JobNote,
    // program import
    ProgramPoint, ProgramMotion, ProgramDiagnostic, ImportedProgram, ProgramSetup,
    // preflight
    ParamChange, Remedy, SetupIssue, PreflightReport,
    // relief
    ReliefOperation, ReliefPreview, ReliefReach, ReliefRecommendation, ReliefControlChoice, ReliefControl,
    ReliefTextureSchema, ReliefOperationEstimate, ReliefEstimate,
    // simulation
    SimulationScene, TileUpdate, FrameData, TimingStats, CounterStats, SimulationStats, SimulationUpdate, DetailPatch,
    HandleReply,
    // geometry diagnostics
    Contour, DiagnosticRegion, DiagnosticEdge, DiagnosticNode, KernelStats, GeometryDiagnostics>;

class RecordName {
 public:
  template <class T>
  static std::string GetName(int) {
    // The bare type name: CTest runs a suite by a filter, where ':' parts
    // patterns, so a qualified name would select no test at all.
    const std::string name = ::testing::internal::GetTypeName<T>();
    const std::size_t at = name.rfind(':');
    return at == std::string::npos ? name : name.substr(at + 1);
  }
};

TYPED_TEST_SUITE(RecordMembers, Records, RecordName);

// A routed toolpath's codec is written by hand, for its trailing notes: it
// reads and writes the toolpath, both rapid lengths, the curve order and the
// notes, and a member added to the type must be added there too.
static_assert(aggregate_member_count<RoutedToolpath>() == 5,
              "RoutedToolpath changed: update Codec<RoutedToolpath> in wire/codec.hpp");

TYPED_TEST(RecordMembers, ListEveryMemberOnce) {
  using T = TypeParam;
  EXPECT_EQ(listed_member_count<T>(), aggregate_member_count<T>())
      << "the wire member list and the type's members differ in number";
  EXPECT_EQ(distinct_listed_members<T>(), listed_member_count<T>()) << "the wire member list names a member twice";
}

}  // namespace
}  // namespace carvolane::wire
