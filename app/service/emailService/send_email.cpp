#include <limits>
#include <string_view>

#include "app/service/emailService/email_service.hpp"
#include "platform/async/blocking.hpp"
#include "platform/log/log.hpp"
#include "platform/smtp/client.hpp"

namespace emailService {
namespace {

/// Lines are broken once they pass this length, at the next place where a break changes
/// nothing for HTML; mail lines may hold at most 998 octets.
constexpr size_t kFoldAt = 200;

}  // namespace

std::string foldHtmlLines(std::string_view html) {
  std::string out;
  out.reserve(html.size() + html.size() / kFoldAt * 2 + 2);
  size_t lineLength = 0;
  bool inTag = false;
  for (size_t i = 0; i < html.size(); ++i) {
    const char c = html[i];
    if (lineLength >= kFoldAt) {
      // Between two tags a line break is invisible; in text it renders as the blank it replaces.
      if (i > 0 && html[i - 1] == '>' && c == '<') {
        out.append("\r\n");
        lineLength = 0;
      } else if (c == ' ' && !inTag) {
        out.append("\r\n");
        lineLength = 0;
        continue;
      }
    }
    if (c == '<') inTag = true;
    if (c == '>') inTag = false;
    out.push_back(c);
    lineLength = (c == '\n') ? 0 : lineLength + 1;
  }
  return out;
}

std::string EmailService::renderMessage(const std::string& to, const std::string& subject,
                                        const std::string& htmlBody) const {
  return platform::smtp::buildMessage(
      {
          {"From", cfg_->FromName + " <" + cfg_->FromEmail + ">"},
          {"To", to},
          {"Subject", subject},
          {"MIME-Version", "1.0"},
          {"Content-Type", "text/html; charset=utf-8"},
      },
      foldHtmlLines(htmlBody));
}

platform::Status EmailService::SendEmail(const std::string& to, const std::string& subject,
                                         const std::string& htmlBody) const {
  if (!cfg_->Enabled) return ErrEmailDisabled;
  // An envelope the SMTP client would refuse never gets better; it is not queued at all.
  if (const auto st = platform::smtp::checkEnvelope(cfg_->FromEmail, to); !st) {
    return platform::Error::wrap("failed to send email: %w", st.error());
  }
  if (outbox_ == nullptr) return ErrNoOutbox;
  const auto queued = outbox_->enqueue({cfg_->FromEmail, to, renderMessage(to, subject, htmlBody)});
  if (!queued) {
    platform::log::error("Mail not queued", {{"to", to}, {"error", queued.error().text()}});
    return platform::Error::wrap("failed to queue email: %w", queued.error());
  }
  return platform::okStatus();
}

platform::Status EmailService::deliver(const OutboxMail& mail,
                                       const DeliveryControl& control) const {
  if (!cfg_->Enabled) return ErrEmailDisabled;
  if (cfg_->SMTPPort < 1 || cfg_->SMTPPort > std::numeric_limits<std::uint16_t>::max()) {
    return platform::Error::wrap(
        "failed to send email: %w",
        platform::Error::make("invalid SMTP port " + std::to_string(cfg_->SMTPPort)));
  }
  platform::smtp::Settings settings;
  settings.host = cfg_->SMTPHost;
  settings.port = static_cast<std::uint16_t>(cfg_->SMTPPort);
  settings.user = cfg_->SMTPUser;
  settings.password = cfg_->SMTPPassword;
  settings.exchangeTimeout = control.Limit;
  settings.cancelFd = control.CancelFd;

  // The exchange waits on the network; on a connection coroutine it leaves the I/O thread.
  const platform::Status sent = platform::async::blocking(
      [&] { return platform::smtp::send(settings, mail.Sender, mail.Recipient, mail.Message); });
  if (!sent) return platform::Error::wrap("failed to send email: %w", sent.error());
  return platform::okStatus();
}

}  // namespace emailService
