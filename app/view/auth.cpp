/*
 * Builds the JSON bodies for sign-in answers and reduces a customer record to the session fields
 * clients may see. The user object is nested through the session overload, so both forms share one
 * key list.
 */
#include "app/view/auth.hpp"

#include <boost/json/object.hpp>

#include "app/model/customer.hpp"

namespace view {

boost::json::object toJson(const UserSession& s) {
  return boost::json::object{
      {"user_id", s.UserID}, {"email", s.Email},          {"username", s.Username},
      {"role", s.Role},      {"first_name", s.FirstName}, {"last_name", s.LastName},
      {"lang", s.Lang}};
}

boost::json::object toJson(const AuthResponse& r) {
  return boost::json::object{{"access_token", r.AccessToken},
                             {"token_type", r.TokenType},
                             {"expires_in", r.ExpiresIn},
                             {"user", toJson(r.User)}};
}

UserSession toSession(const model::Customer& c) {
  // Values are matched by position, so they must follow the member order of UserSession.
  return UserSession{c.ID, c.Email, "", c.Role, c.FirstName, c.LastName, c.Lang};
}

}  // namespace view

namespace model {

std::string Customer::FullName() const {
  if (!FirstName.empty() || !LastName.empty()) return FirstName + " " + LastName;
  return Email;
}

}  // namespace model
