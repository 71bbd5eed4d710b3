// The byte-list converter's count text over arbitrary bytes, beside a second reading built on
// std::from_chars: both agree on every text, and the line-end rule always gives 1 to 65536.
#include "numcast/byte_list.hpp"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// The count as the rule states it: sign, then decimal up to 2147483647 or "$" and hexadecimal
// up to FFFFFFFF, filling the text; low 16 bits as signed; 0 for anything else.
std::int16_t reference_count(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text[0] == '$') {
    base = 16;
    text.remove_prefix(1);
  }
  if (text.empty() || text[0] == '+' || text[0] == '-')
    return 0;
  std::uint64_t value = 0;
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (err != std::errc() || end != text.data() + text.size())
    return 0;
  if (value > (base == 10 ? 2147483647u : 0xFFFFFFFFu))
    return 0;
  std::uint32_t v = static_cast<std::uint32_t>(value);
  if (negative)
    v = 0u - v;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  std::int16_t per_line = numcast::read_per_line(text);
  if (per_line != reference_count(text))
    std::abort();
  std::uint32_t left = numcast::values_to_line_end(numcast::LineCount{per_line, 0, 0});
  if (left < 1 || left > 65536)
    std::abort();
  return 0;
}
