// Feeds arbitrary bytes to every argument decoder. The first byte picks the
// type. A decoder may only succeed or throw WireError; what it accepts must
// re-encode to a canonical form that reads back to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "wire/codec.hpp"

namespace {

using namespace carvolane;
using namespace carvolane::wire;

template <class T>
void check(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> canonical;
  try {
    canonical = encode_to_bytes(decode_exact<T>(data, size));
  } catch (const WireError&) {
    return;
  }
  // Normalised bools and presence bytes are the only allowed change, so a
  // second pass must not change anything and the size must be the same.
  if (canonical.size() != size) std::abort();
  if (encode_to_bytes(decode_exact<T>(canonical)) != canonical) std::abort();
}

using Check = void (*)(const std::uint8_t*, std::size_t);

const Check kChecks[] = {
    check<GeneratorSettings>,
    check<Tool>,
    check<SvgGeometry>,
    check<Toolpath>,
    check<PathRouting>,
    check<ImportedProgram>,
    check<ProgramSetup>,
    check<std::optional<ProgramPoint>>,
    check<std::vector<ReliefOperation>>,
    check<std::vector<std::string>>,
    check<std::vector<std::uint8_t>>,
    check<std::optional<std::string>>,
    check<std::optional<double>>,
    // Result types, which the application side decodes.
    check<RoutedToolpath>,
    check<DxfInfo>,
    check<PreflightReport>,
    check<std::vector<ReliefTextureSchema>>,
    check<ReliefReach>,
    check<SimulationUpdate>,
    check<std::optional<DetailPatch>>,
    check<GeometryDiagnostics>,
    check<SimulationScene>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr std::size_t count = sizeof(kChecks) / sizeof(kChecks[0]);
  kChecks[data[0] % count](data + 1, size - 1);
  return 0;
}
