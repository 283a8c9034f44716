// The embedded assets are stored Brotli-compressed and decoded when served.
#include <brotli/decode.h>

#include <cstdint>
#include <memory>

#include "shell/context.hpp"

namespace shell {
namespace {

// Lets unique_ptr release the decoder on every way out of get.
struct DecoderFree {
  void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

// Gives nothing when the path is unknown, the decoder cannot be made or the data does not decode.
std::optional<std::string> AssetTable::get(std::string_view path) const {
  const auto it = entries.find(path);
  if (it == entries.end()) return std::nullopt;
  const auto& compressed = it->second;
  const std::unique_ptr<BrotliDecoderState, DecoderFree> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::string out;
  size_t available_in = compressed.size();
  const auto* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
  // Chosen only so that the loop is entered the first time.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // All the input is supplied from the start, so a request for more means the entry is cut short;
  // it ends the loop just as an error does.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    char buffer[16384];
    size_t available_out = sizeof buffer;
    auto* next_out = reinterpret_cast<uint8_t*>(buffer);
    result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    // Appends only what this turn wrote: 40000 decoded bytes arrive as 16384, 16384 and 7232.
    out.append(buffer, sizeof buffer - available_out);
  }
  // A damaged entry is served as missing rather than as a truncated page.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace shell
