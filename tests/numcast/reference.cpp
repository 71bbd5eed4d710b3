/*
 * Model text: the opening, each byte in decimal with a comma, CR LF when the counter meets
 * per_line, then the closing. With per_line 0 the counter meets it by wrapping, after 65536
 * values.
 */
#include "reference.hpp"

namespace numcast_test {

std::string byte_list(const std::string &input, std::int16_t per_line) {
  std::string text = "={\r\n";
  std::int16_t on_line = 0;
  for (char c : input) {
    text += std::to_string(static_cast<unsigned char>(c)) + ",";
    on_line = static_cast<std::int16_t>(on_line + 1);
    if (on_line == per_line) {
      text += "\r\n";
      on_line = 0;
    }
  }
  return text + "}\r\n";
}

} // namespace numcast_test
