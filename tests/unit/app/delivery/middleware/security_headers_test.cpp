/*
 * Checks the list of script hashes taken from a page, using expected values built with the same
 * SHA-256 and Base64 calls and one literal digest that anchors them.
 */
#include "app/delivery/middleware/security_headers.hpp"

#include <gtest/gtest.h>

#include "platform/crypto/crypto.hpp"

namespace middleware {
namespace {

std::string hashOf(std::string_view script) {
  return "'sha256-" + platform::crypto::base64Encode(platform::crypto::sha256(script)) + "'";
}

TEST(InlineScriptHashes, HashesTheTextOfEachScriptWithoutSource) {
  EXPECT_EQ(hashOf(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  const std::string page =
      "<html><head><script src=\"https://cdn.example/a.js\"></script>\n"
      "<script>\n  start();\n</script></head><body><SCRIPT type=\"text/javascript\">x()</SCRIPT>"
      "<script></script></body></html>";
  // The script with a src gives no entry, the upper-case tag does, and the newlines and blanks
  // around start() belong to the hashed text.
  EXPECT_EQ(inlineScriptHashes(page),
            (std::vector<std::string>{hashOf("\n  start();\n"), hashOf("x()"), hashOf("")}));
  EXPECT_TRUE(inlineScriptHashes("<p>no script</p>").empty());
  EXPECT_TRUE(inlineScriptHashes("<script>unterminated").empty());
}

}  // namespace
}  // namespace middleware
