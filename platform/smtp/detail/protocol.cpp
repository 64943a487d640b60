/*
 * Turns raw SMTP text into values and values into the text a client sends. For input, a growing
 * buffer is cut into complete replies, and an EHLO reply is then read as a table of keywords that
 * later decides on the parameters of MAIL FROM. For output, addresses, credentials and the message
 * are put in the form the protocol wants. Nothing is kept between calls: unfinished input stays in
 * the caller's buffer.
 */
#include "platform/smtp/detail/protocol.hpp"

#include <openssl/evp.h>

#include <cctype>

namespace platform::smtp::detail {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The cast to unsigned char matters: toupper is undefined for the negative values a plain char may
// have.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string base64(std::string_view data) {
  // EVP_EncodeBlock writes 4 characters per started 3 bytes and a terminating NUL.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(data.data()),
                                static_cast<int>(data.size()));
  // Cuts off the NUL: 5 bytes get room for 9 characters, and 8 remain.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

Error malformed(std::string_view line) {
  constexpr std::size_t kShown = 80;
  std::string shown(line.substr(0, kShown));
  for (char& c : shown) {
    // Control characters would garble the error text or break it into lines.
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return Error::make("malformed reply line from the server: \"" + shown + "\"");
}

}  // namespace

std::string Reply::text() const {
  std::string out = std::to_string(code);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += i == 0 ? " " : "; ";
    out += lines[i];
  }
  return out;
}

// Parses from the front on each call and erases only at the end, so an incomplete reply can simply
// be tried again once more bytes have come.
Result<std::optional<Reply>> takeReply(std::string& buffer) {
  Reply reply;
  std::size_t pos = 0;
  while (true) {
    const auto eol = buffer.find('\n', pos);
    if (eol == std::string::npos) {
      if (buffer.size() > kMaxReplySize) {
        return Error::make("reply from the server longer than " + std::to_string(kMaxReplySize) +
                           " bytes");
      }
      return std::optional<Reply>{};
    }
    std::string_view line(buffer.data() + pos, eol - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = eol + 1;
    // Needed besides the check above, because a reply that is too long may arrive with all its
    // line feeds present.
    if (pos > kMaxReplySize) {
      return Error::make("reply from the server longer than " + std::to_string(kMaxReplySize) +
                         " bytes");
    }

    // A code alone, such as "250", is a valid last line; otherwise a space or a hyphen must follow
    // it.
    if (line.size() < 3 || !isDigit(line[0]) || !isDigit(line[1]) || !isDigit(line[2]) ||
        line[0] < '2' || line[0] > '5' || (line.size() > 3 && line[3] != ' ' && line[3] != '-')) {
      return malformed(line);
    }
    const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    if (!reply.lines.empty() && code != reply.code) {
      return Error::make("reply from the server changes its code from " +
                         std::to_string(reply.code) + " to " + std::to_string(code));
    }
    reply.code = code;
    // "250-SIZE 1000" leaves "SIZE 1000"; "250" and "250 " leave an empty text, which still counts
    // as a line.
    reply.lines.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view{});
    if (line.size() <= 3 || line[3] == ' ') break;
  }
  // Bytes after this reply stay for the next call.
  buffer.erase(0, pos);
  return std::optional<Reply>(std::move(reply));
}

Extensions parseExtensions(const Reply& ehloReply) {
  Extensions out;
  // The first line names the server; each later one is a keyword and its parameters.
  for (std::size_t i = 1; i < ehloReply.lines.size(); ++i) {
    const std::string_view line = ehloReply.lines[i];
    const auto space = line.find(' ');
    const std::string_view keyword = line.substr(0, space);
    if (keyword.empty()) continue;
    // "size 1000" is stored as "SIZE" with "1000", so that `has` finds it in upper case. A
    // repeated keyword keeps its last parameters.
    out.keywords.insert_or_assign(
        upper(keyword),
        std::string(space == std::string_view::npos ? std::string_view{} : line.substr(space + 1)));
  }
  return out;
}

Status checkAddress(std::string_view address) {
  if (address.find_first_of("\r\n") != std::string_view::npos) {
    return Error::make("mail address contains a carriage return or line feed");
  }
  return okStatus();
}

std::string authPlainResponse(std::string_view user, std::string_view password) {
  std::string credentials;
  // Two more for the NULs.
  credentials.reserve(user.size() + password.size() + 2);
  credentials.push_back('\0');
  credentials.append(user);
  credentials.push_back('\0');
  credentials.append(password);
  return base64(credentials);
}

std::string mailFromCommand(std::string_view from, const Extensions& extensions) {
  std::string out = "MAIL FROM:<";
  out.append(from).append(">");
  if (extensions.has("8BITMIME")) out += " BODY=8BITMIME";
  if (extensions.has("SMTPUTF8")) out += " SMTPUTF8";
  return out;
}

std::string encodeData(std::string_view message) {
  std::string out;
  // Some spare room for added characters; the string grows if that is not enough.
  out.reserve(message.size() + message.size() / 16 + 8);
  // True at first, so that a full stop opening the message is doubled too.
  bool lineStart = true;
  bool afterCr = false;
  for (const char c : message) {
    // "a\n.b" becomes "a\r\n..b\r\n.\r\n". Undoubled, a line holding just a full stop would end
    // the message early.
    if (lineStart && c == '.') out.push_back('.');
    if (c == '\n' && !afterCr) out.push_back('\r');
    out.push_back(c);
    afterCr = c == '\r';
    lineStart = c == '\n';
  }
  // The end-of-data line must start a line of its own.
  if (!lineStart) out += afterCr ? "\n" : "\r\n";
  out += ".\r\n";
  return out;
}

bool isLoopbackName(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

}  // namespace platform::smtp::detail
