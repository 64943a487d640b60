#include <limits>

#include "app/service/emailService/email_service.hpp"
#include "platform/async/blocking.hpp"
#include "platform/smtp/client.hpp"

namespace emailService {

platform::Status EmailService::SendEmail(const std::string& to, const std::string& subject,
                                         const std::string& htmlBody) const {
  if (!cfg_->Enabled) return ErrEmailDisabled;

  const std::string message = platform::smtp::buildMessage(
      {
          {"From", cfg_->FromName + " <" + cfg_->FromEmail + ">"},
          {"To", to},
          {"Subject", subject},
          {"MIME-Version", "1.0"},
          {"Content-Type", "text/html; charset=utf-8"},
      },
      htmlBody);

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

  // The exchange waits on the network, so it leaves the connection's I/O thread.
  const platform::Status sent = platform::async::blocking(
      [&] { return platform::smtp::send(settings, cfg_->FromEmail, to, message); });
  if (!sent) return platform::Error::wrap("failed to send email: %w", sent.error());
  return platform::okStatus();
}

}  // namespace emailService
