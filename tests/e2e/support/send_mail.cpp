// Sends one mail the way the server does, for the SMTP end-to-end tests:
//   send_mail <to> <subject>   with the HTML body on standard input
// The configuration comes from the environment (EMAIL_*), exactly as the server reads it. The
// message is rendered as the mail service queues it and delivered as the outbox's sender
// delivers it, without the outbox in between. Prints the error and exits 1 when the send fails.
//
// SEND_MAIL_TIMEOUT_MS, read only here, shortens the connect and reply limits so that a test
// can prove a silent server is given up on; the mail then goes straight to the SMTP client with
// the same settings and message, since the service always uses the production limits.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

#include "app/config/config.hpp"
#include "app/service/emailService/email_service.hpp"
#include "platform/smtp/client.hpp"

namespace {

platform::Status sendWithLimit(const config::EmailConfig& cfg, const std::string& to,
                               const std::string& subject, const std::string& body,
                               std::chrono::milliseconds limit) {
  platform::smtp::Settings settings;
  settings.host = cfg.SMTPHost;
  settings.port = static_cast<std::uint16_t>(cfg.SMTPPort);
  settings.user = cfg.SMTPUser;
  settings.password = cfg.SMTPPassword;
  settings.connectTimeout = limit;
  settings.ioTimeout = limit;
  const std::string message =
      platform::smtp::buildMessage({{"From", cfg.FromName + " <" + cfg.FromEmail + ">"},
                                    {"To", to},
                                    {"Subject", subject},
                                    {"MIME-Version", "1.0"},
                                    {"Content-Type", "text/html; charset=utf-8"}},
                                   body);
  return platform::smtp::send(settings, cfg.FromEmail, to, message);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: send_mail <to> <subject> < body\n", stderr);
    return 2;
  }
  const std::string body((std::istreambuf_iterator<char>(std::cin)),
                         std::istreambuf_iterator<char>());
  const config::Config all = config::load();
  const config::EmailConfig& cfg = all.Email;

  platform::Status sent;
  if (const char* limit = std::getenv("SEND_MAIL_TIMEOUT_MS"); limit != nullptr && cfg.Enabled) {
    sent = sendWithLimit(cfg, argv[1], argv[2], body, std::chrono::milliseconds(std::atol(limit)));
  } else {
    // No database: the mail is rendered and delivered here, not queued or translated.
    i18n::TranslationsStore texts;
    const langsService::LangService langs(nullptr, texts);
    const emailService::EmailService service(cfg, nullptr, langs);
    sent = service.deliver({cfg.FromEmail, argv[1], service.renderMessage(argv[1], argv[2], body)});
  }
  if (!sent) {
    std::printf("%s\n", sent.error().text().c_str());
    return 1;
  }
  return 0;
}
