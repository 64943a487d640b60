#pragma once

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <string>

#include "app/model/customer.hpp"

namespace view {

/// The public view of an account, handed to clients and to handlers behind the guard.
struct UserSession {
  std::uint64_t UserID = 0;
  std::string Email;
  std::string Username;  ///< never filled
  std::string Role;
  std::string FirstName;
  std::string LastName;
  std::string Lang;
};

/// What every successful sign-in returns; the refresh token travels only in its cookie.
struct AuthResponse {
  std::string AccessToken;
  std::string TokenType = "Bearer";
  std::int64_t ExpiresIn = 0;
  UserSession User;
};

struct LoginRequest {
  std::string Email;
  std::string Password;
};

struct RegisterRequest {
  std::string ErrorMsg;  ///< accepted and ignored
  std::string Email;
  std::string Password;
  std::string ConfirmPassword;
  std::string FirstName;
  std::string LastName;
  std::string Lang;
};

struct CompleteRegistrationRequest {
  std::string Token;
};

struct ResetPasswordRequest {
  std::string Token;
  std::string Password;
};

/// {"user_id","email","username","role","first_name","last_name","lang"}, all always present.
boost::json::object toJson(const UserSession& s);

/// The account's public view.
UserSession toSession(const model::Customer& c);
/// {"access_token","token_type","expires_in","user"}.
boost::json::object toJson(const AuthResponse& r);

}  // namespace view
