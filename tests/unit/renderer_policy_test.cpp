/*
 * Checks how the shell picks between the light and full render paths, in three steps that are
 * tested apart. A renderer string is classed as software or not, the text of a setting is parsed
 * into a wish, and wish and renderer together give a path with a reason. The steps meet only in
 * the last suite, which passes a ready-made wish and an optional renderer string to the decision.
 * Each suite is a table of rows, so a new driver string or word needs a new row, not new test
 * code.
 */
#include "policy/renderer_policy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "row_name.hpp"

namespace {

using shell::detail::RenderPath;
using shell::detail::RenderWish;

// GL_RENDERER strings as drivers report them.
struct RendererCase {
  // Used unchanged as the gtest test name, so it must be unique in its table and hold only
  // letters, digits and underscores.
  const char* name;
  const char* renderer;
  bool software;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of RendererCase.
// It makes failure output show the row's name in place of a dump of the struct.
void PrintTo(const RendererCase& c, std::ostream* os) { *os << c.name; }

class SoftwareRenderer : public testing::TestWithParam<RendererCase> {};

TEST_P(SoftwareRenderer, IsRecognised) {
  EXPECT_EQ(shell::detail::is_software_renderer(GetParam().renderer), GetParam().software)
      << GetParam().renderer;
}

// The word LLVM alone cannot decide: "LLVM 15.0.6" occurs both in the llvmpipe row, which is
// software, and in the Radeon row, which is not. Case must not matter either, and an empty string
// counts as hardware.
INSTANTIATE_TEST_SUITE_P(
    Renderers, SoftwareRenderer,
    testing::Values(
        RendererCase{"Llvmpipe", "llvmpipe (LLVM 15.0.6, 256 bits)", true},
        RendererCase{"LlvmpipeUpperCase", "LLVMPIPE (LLVM 17.0.0, 128 bits)", true},
        RendererCase{"Softpipe", "softpipe", true},
        RendererCase{"MesaSwrast", "Software Rasterizer", true},
        RendererCase{"GlOnVulkanOverLavapipe", "zink Vulkan 1.3(lavapipe (LLVM 15.0.6, 256 bits))",
                     true},
        RendererCase{"GlOnVulkanOverLlvmpipe",
                     "zink Vulkan 1.3(llvmpipe (LLVM 15.0.7, 256 bits) (MESA_LLVMPIPE))", true},
        RendererCase{"SwiftShader", "Google SwiftShader", true},
        RendererCase{"AngleOverSwiftShader",
                     "ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)), SwiftShader)",
                     true},
        RendererCase{"Direct3DFallbackAdapter", "D3D12 (Microsoft Basic Render Driver)", true},
        RendererCase{"GdiGeneric", "GDI Generic", true},
        RendererCase{"AppleSoftware", "Apple Software Renderer", true},
        // Hardware drivers that name the LLVM they compile shaders with.
        RendererCase{"RadeonNamesLlvm", "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)",
                     false},
        RendererCase{"RadeonsiOlder", "AMD RAVEN (DRM 3.42.0, 5.15.0, LLVM 13.0.1)", false},
        RendererCase{"Intel", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        RendererCase{"Nvidia", "NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        RendererCase{"Nouveau", "NV136", false},
        // Virtual GPUs forward to the host's GPU.
        RendererCase{"Virgl", "virgl (AMD Radeon RX 6600 (navi23, LLVM 15.0.6))", false},
        RendererCase{"VmwareSvga", "SVGA3D; build: RELEASE;  LLVM;", false},
        RendererCase{"AppleGpu", "Apple M1", false}, RendererCase{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Comparing the whole result with a wish also fails when parsing was refused, so no separate
// has_value check is needed. Empty text means the same as "auto".
TEST(RenderWish, ParsesTheThreeWordsAndNothingElse) {
  EXPECT_EQ(shell::detail::parse_render_wish(""), RenderWish::automatic);
  EXPECT_EQ(shell::detail::parse_render_wish("auto"), RenderWish::automatic);
  EXPECT_EQ(shell::detail::parse_render_wish("light"), RenderWish::light);
  EXPECT_EQ(shell::detail::parse_render_wish("full"), RenderWish::full);
}

struct BadWish {
  const char* name;
  const char* text;
};

class RenderWishRefused : public ::testing::TestWithParam<BadWish> {};

// The assertion ends the test before error() is read from a result that holds a wish. The message
// must name QV_RENDERER so that a user can tell which setting was refused.
TEST_P(RenderWishRefused, NamesTheVariable) {
  const auto parsed = shell::detail::parse_render_wish(GetParam().text);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_NE(parsed.error().message.find("QV_RENDERER"), std::string::npos);
}

// Words are matched exactly: a capital letter or a trailing space is enough to be refused, with no
// trimming or case folding.
INSTANTIATE_TEST_SUITE_P(Rows, RenderWishRefused,
                         ::testing::Values(BadWish{"capitalised", "Light"},
                                           BadWish{"trailing_space", "light "},
                                           BadWish{"a_number", "1"}, BadWish{"cairo", "cairo"},
                                           BadWish{"gl", "gl"}, BadWish{"none", "none"}),
                         test::RowName{});

// The wish wins either way; without one, only a software renderer takes the
// light path, and a failed probe (no renderer) changes nothing.
struct DecisionCase {
  const char* name;
  RenderWish wish;
  // Empty when the probe gave no answer, which differs from an answer that is an empty string; the
  // rows cover both.
  std::optional<std::string> renderer;
  RenderPath expected;
};

void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class Decision : public testing::TestWithParam<DecisionCase> {};

TEST_P(Decision, FollowsTheWishThenTheRenderer) {
  const auto& c = GetParam();
  // The view borrows the string held by the test parameter, which outlives this call.
  const auto decided = shell::detail::decide_render_path(
      c.wish, c.renderer ? std::optional<std::string_view>(*c.renderer) : std::nullopt);
  EXPECT_EQ(decided.path, c.expected);
  // A reason is required for each outcome, including the default full path.
  EXPECT_FALSE(decided.reason.empty());
}

// Both strings also appear in the SoftwareRenderer table, this one as software and the next as
// hardware, so the decision rows rest on classifications tested there.
const std::string LLVMPIPE = "llvmpipe (LLVM 15.0.6, 256 bits)";
const std::string INTEL = "Mesa Intel(R) UHD Graphics 620 (KBL GT2)";

// The last three rows set a wish against what automatic would choose: full on llvmpipe stays full,
// and light stays light on a GPU or with no probe answer.
INSTANTIATE_TEST_SUITE_P(
    Decisions, Decision,
    testing::Values(
        DecisionCase{"SoftwareGl", RenderWish::automatic, LLVMPIPE, RenderPath::light},
        DecisionCase{"Gpu", RenderWish::automatic, INTEL, RenderPath::full},
        DecisionCase{"NoAnswer", RenderWish::automatic, std::nullopt, RenderPath::full},
        DecisionCase{"EmptyAnswer", RenderWish::automatic, "", RenderPath::full},
        DecisionCase{"FullWishOnSoftwareGl", RenderWish::full, LLVMPIPE, RenderPath::full},
        DecisionCase{"LightWishOnGpu", RenderWish::light, INTEL, RenderPath::light},
        DecisionCase{"LightWishWithoutProbe", RenderWish::light, std::nullopt, RenderPath::light}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
