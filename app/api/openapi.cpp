#include "app/api/openapi.hpp"

namespace api {
namespace {

// Split into adjacent literals so that no single piece nears the string-literal length that
// some compilers refuse; the pieces join into one text.
constexpr char kDocument[] =
    R"json({
  "openapi": "3.0.3",
  "info": {
    "title": "orvane API",
    "description": "Authentication, user management, and repository time tracking API",
    "version": "1.0.0",
    "contact": {
      "name": "API Support",
      "email": "support@brevando.example"
    }
  },
  "servers": [
    {
      "url": "http://localhost:3000",
      "description": "Development server"
    }
  ],
  "tags": [
    {
      "name": "Health",
      "description": "Health check endpoints"
    },
    {
      "name": "Auth",
      "description": "Authentication endpoints (under /api/v1/public/auth)"
    },
    {
      "name": "Languages",
      "description": "Language and translation endpoints"
    },
    {
      "name": "Repo",
      "description": "Repository time tracking data endpoints (under /api/v1/restricted/repo, requires authentication)"
    },
    {
      "name": "Admin",
      "description": "Admin-only endpoints"
    },
    {
      "name": "Settings",
      "description": "Application settings and configuration endpoints"
    },
    {
      "name": "Products",
      "description": "Product text endpoints (under /api/v1/restricted/product-description, requires authentication)"
    }
  ],
  "paths": {
    "/health": {
      "get": {
        "tags": ["Health"],
        "summary": "Health check",
        "description": "Reports that the server process is serving requests, with the configured application name and version. The database is not probed, so the answer is \"ok\" even when it is unreachable.",
        "operationId": "getHealth",
        "responses": {
          "200": {
            "description": "The server is up",
            "content": {
              "application/json": {
                "schema": {
                  "type": "object",
                  "properties": {
                    "status": {
                      "type": "string",
                      "description": "Always \"ok\"",
                      "example": "ok"
                    },
                    "app": {
                      "type": "string",
                      "description": "Configured application name",
                      "example": "orvane"
                    },
                    "version": {
                      "type": "string",
                      "description": "Configured application version",
                      "example": "1.0.0"
                    }
                  }
                }
              }
            }
          }
        }
      }
    },
    "/api/v1/langs": {
      "get": {
        "tags": ["Languages"],
        "summary": "Get active languages",
        "description": "Lists the languages that are active and not deleted, in the order the database returns them. No active language gives an empty list.",
        "operationId": "getLanguages",
        "responses": {
          "200": {
            "description": "The active languages",
            "content": {
              "application/json": {
                "schema": {
                  "type": "array",
                  "items": {
                    "$ref": "#/components/schemas/Language"
                  }
                }
              }
            }
          }
        }
      }
    },
    "/api/v1/translations": {
      "get": {
        "tags": ["Languages"],
        "summary": "Get translations",
        "description": "Returns the loaded translation texts from memory, nested by language id, scope, component and key. Without lang_id (or with 0) every language is returned; scope and components narrow the result to one scope and one component, and a language, scope or component that is not loaded is refused.",
        "operationId": "getTranslations",
        "parameters": [
          {
            "name": "lang_id",
            "in": "query",
            "description": "Language id; 0, absent or not a number returns every language",
            "required": false,
            "schema": {
              "type": "integer",
              "default": 0
            }
          },
          {
            "name": "scope",
            "in": "query",
            "description": "Scope name, such as Backend; considered only with a language id",
            "required": false,
            "schema": {
              "type": "string"
            }
          },
          {
            "name": "components",
            "in": "query",
            "description": "One component name, considered only with a scope; the value is not split at commas",
            "required": false,
            "schema": {
              "type": "string"
            }
          }
        ],
        "responses": {
          "200": {
            "description": "The matching texts",
            "content": {
              "application/json": {
                "schema": {
                  "type": "object",
                  "properties": {
                    "status": {
                      "type": "string",
                      "description": "Outcome of the lookup",
                      "example": "success"
                    },
                    "translations": {
                      "type": "object",
                      "description": "Texts by language id (decimal), then scope, component and key; the innermost values are the texts",
                      "additionalProperties": {
                        "type": "object"
                      },
                      "example": {
                        "1": {
                          "Backend": {
                            "auth": {
                              "auth_logged_out_successfully": "Logged out successfully"
                            }
                          }
                        }
                      }
                    }
                  }
                }
              }
            }
          },
          "400": {
            "description": "The language id, scope or component is not loaded",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          }
        }
      }
    },
    "/api/v1/translations/reload": {
      "get": {
        "tags": ["Languages"],
        "summary": "Reload translations",
        "description": "Reads every translation from the database again and replaces the texts of all languages in memory at once. When the database cannot be read the server keeps serving the previous texts.",
        "operationId": "reloadTranslations",
        "responses": {
          "200": {
            "description": "The texts were reloaded",
            "content": {
              "application/json": {
                "schema": {
                  "type": "object",
                  "properties": {
                    "status": {
                      "type": "string",
                      "description": "Always \"success\"",
                      "example": "success"
                    },
                    "message": {
                      "type": "string",
                      "description": "Confirmation text in the request's language"
                    }
                  }
                }
              }
            }
          },
          "500": {
            "description": "The translations could not be read from the database",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          }
        }
      }
    },
    "/api/v1/public/auth/login": {
      "post": {
        "tags": ["Auth"],
        "summary": "User login",
        "description": "Signs in with e-mail address and password and sets the authentication cookies; the access token is also returned in the body. An inactive account or one whose address is not yet verified is refused whatever password is given.",
        "operationId": "login",
        "requestBody": {
          "description": "Credentials, as JSON or as a form",
          "required": true,
          "content": {
            "application/json": {
              "schema": {
                "$ref": "#/components/schemas/LoginRequest"
              }
            },
            "application/x-www-form-urlencoded": {
              "schema": {
                "$ref": "#/components/schemas/LoginRequest"
              }
            }
          }
        },
        "responses": {
          "200": {
            "description": "Signed in",
            "headers": {
              "Set-Cookie": {
                "description": "The access_token and refresh_token cookies (HttpOnly) and the is_authenticated cookie readable by scripts; Secure in production, SameSite Lax",
                "schema": {
                  "type": "string"
                }
              }
            },
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/AuthResponse"
                }
              }
            }
          },
          "400": {
            "description": "Unreadable body, missing e-mail or password, or an inactive or unverified account",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "401": {
            "description": "Wrong e-mail address or password",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "403": {
            "description": "The account is not allowed to sign in",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          }
        }
      }
    },
    "/api/v1/public/auth/register": {
      "post": {
        "tags": ["Auth"],
        "summary": "User registration",
        "description": "Creates a local account that awaits confirmation of its address and mails a verification link, valid for 24 hours, to it; no cookie is set. The password must equal confirm_password and have at least 10 characters with a lowercase letter, an uppercase letter and a digit.",
        "operationId": "register",
        "requestBody": {
          "description": "The new account, as JSON or as a form",
          "required": true,
          "content": {
            "application/json": {
              "schema": {
                "$ref": "#/components/schemas/RegisterRequest"
              }
            },
            "application/x-www-form-urlencoded": {
              "schema": {
                "$ref": "#/components/schemas/RegisterRequest"
              }
            }
          }
        },
        "responses": {
          "201": {
            "description": "Account created, verification mail sent",
            "content": {
              "application/json": {
                "schema": {
                  "type": "object",
                  "properties": {
                    "message": {
                      "type": "string",
                      "description": "Confirmation text in the request's language",
                      "example": "Registration successful"
                    }
                  }
                }
              }
            }
          },
          "400": {
            "description": "Unreadable body, missing fields, passwords that differ or a password that breaks the policy",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "409": {
            "description": "An account with this e-mail address already exists",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
)json"
    R"json(                }
              }
            }
          }
        }
      }
    },
    "/api/v1/public/auth/complete-registration": {
      "post": {
        "tags": ["Auth"],
        "summary": "Complete registration",
        "description": "Confirms the address with the token from the verification mail, marks the account active and verified, and signs the user in with the authentication cookies. Each token can be used once.",
        "operationId": "completeRegistration",
        "requestBody": {
          "description": "The verification token, as JSON or as a form",
          "required": true,
          "content": {
            "application/json": {
              "schema": {
                "$ref": "#/components/schemas/CompleteRegistrationRequest"
              }
            },
            "application/x-www-form-urlencoded": {
              "schema": {
                "$ref": "#/components/schemas/CompleteRegistrationRequest"
              }
            }
          }
        },
        "responses": {
          "201": {
            "description": "Address confirmed and signed in",
            "headers": {
              "Set-Cookie": {
                "description": "The access_token and refresh_token cookies (HttpOnly) and the is_authenticated cookie readable by scripts; Secure in production, SameSite Lax",
                "schema": {
                  "type": "string"
                }
              }
            },
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/AuthResponse"
                }
              }
            }
          },
          "400": {
            "description": "Unreadable body, missing token, or an unknown or expired verification token",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          }
        }
      }
    },
    "/api/v1/public/auth/forgot-password": {
      "post": {
        "tags": ["Auth"],
        "summary": "Request password reset",
        "description": "Mails a password-reset link, valid for one hour, when the address belongs to an active, verified local account that has not asked within the last hour. The answer is the same whether or not a mail was sent.",
        "operationId": "forgotPassword",
        "requestBody": {
          "description": "The account's address, as JSON or as a form",
          "required": true,
          "content": {
            "application/json": {
              "schema": {
                "type": "object",
                "required": ["email"],
                "properties": {
                  "email": {
                    "type": "string",
                    "format": "email",
                    "description": "Address of the account",
                    "example": "user@example.com"
                  }
                }
              }
            },
            "application/x-www-form-urlencoded": {
              "schema": {
                "type": "object",
                "required": ["email"],
                "properties": {
                  "email": {
                    "type": "string",
                    "format": "email",
                    "description": "Address of the account",
                    "example": "user@example.com"
                  }
                }
              }
            }
          }
        },
        "responses": {
          "200": {
            "description": "Request accepted",
            "content": {
              "application/json": {
                "schema": {
                  "type": "object",
                  "properties": {
                    "message": {
                      "type": "string",
                      "description": "Confirmation text in the request's language",
                      "example": "If an account exists, a reset link has been sent"
                    }
                  }
                }
              }
            }
          },
          "400": {
            "description": "Unreadable body or missing e-mail address",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          }
        }
      }
    },
    "/api/v1/public/auth/reset-password": {
      "post": {
        "tags": ["Auth"],
        "summary": "Reset password",
        "description": "Sets a new password with the token from the reset mail and revokes every refresh token of the account. The new password must follow the same policy as at registration.",
        "operationId": "resetPassword",
        "requestBody": {
          "description": "Reset token and new password, as JSON or as a form",
          "required": true,
          "content": {
            "application/json": {
              "schema": {
                "$ref": "#/components/schemas/ResetPasswordRequest"
              }
            },
            "application/x-www-form-urlencoded": {
              "schema": {
                "$ref": "#/components/schemas/ResetPasswordRequest"
              }
            }
          }
        },
        "responses": {
          "200": {
            "description": "Password changed",
            "content": {
              "application/json": {
                "schema": {
                  "type": "object",
                  "properties": {
                    "message": {
                      "type": "string",
                      "description": "Confirmation text in the request's language",
                      "example": "Password reset successfully"
                    }
                  }
                }
              }
            }
          },
          "400": {
            "description": "Unreadable body, missing token or password, an unknown or expired reset token, or a password that breaks the policy",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          }
        }
      }
    },
    "/api/v1/public/auth/logout": {
      "post": {
        "tags": ["Auth"],
        "summary": "User logout",
        "description": "Revokes the refresh token of the refresh_token cookie, when there is one, and clears the three authentication cookies. It needs neither a body nor a signed-in user.",
        "operationId": "logout",
        "responses": {
          "200": {
            "description": "Signed out",
            "content": {
              "application/json": {
                "schema": {
                  "type": "object",
                  "properties": {
                    "message": {
                      "type": "string",
                      "description": "Confirmation text in the request's language",
                      "example": "Logged out successfully"
                    }
                  }
                }
              }
            }
          }
        }
      }
    },
    "/api/v1/public/auth/refresh": {
      "post": {
        "tags": ["Auth"],
        "summary": "Refresh access token",
        "description": "Exchanges a refresh token for a new access token and a new refresh token, spending the old one, and sets the authentication cookies. The token comes from the refresh_token cookie, or from the body when the cookie is empty; on failure the cookies are cleared.",
        "operationId": "refreshToken",
        "requestBody": {
          "description": "Used only when the refresh_token cookie is empty",
          "required": false,
          "content": {
            "application/json": {
              "schema": {
                "type": "object",
                "properties": {
                  "refresh_token": {
                    "type": "string",
                    "description": "Raw refresh token"
                  }
                }
              }
            }
          }
        },
        "responses": {
          "200": {
            "description": "New tokens issued",
            "headers": {
              "Set-Cookie": {
                "description": "The access_token and refresh_token cookies (HttpOnly) and the is_authenticated cookie readable by scripts; Secure in production, SameSite Lax",
                "schema": {
                  "type": "string"
                }
              }
            },
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/AuthResponse"
                }
              }
            }
          },
          "400": {
            "description": "No refresh token in the cookie or the body, or an account that is gone, inactive or unverified",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "401": {
            "description": "Unknown, spent or expired refresh token",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          }
        }
      }
    },
    "/api/v1/public/auth/me": {
      "get": {
        "tags": ["Auth"],
        "summary": "Get current user",
        "description": "Returns the session view of the signed-in account, reloaded from the database on every request. The access token is read from the Authorization header with the Bearer scheme or, without that header, from the access_token cookie.",
        "operationId": "getMe",
        "responses": {
          "200": {
            "description": "The signed-in account",
            "content": {
              "application/json": {
                "schema": {
                  "type": "object",
                  "properties": {
                    "user": {
                      "$ref": "#/components/schemas/UserSession"
                    }
                  }
                }
              }
            }
          },
          "401": {
            "description": "Missing, malformed, invalid or expired token, or the account no longer exists",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          }
        },
        "security": [
          {
            "CookieAuth": []
          }
        ]
      }
    },
    "/api/v1/public/auth/google": {
      "get": {
        "tags": ["Auth"],
        "summary": "Google OAuth2 login",
        "description": "Starts sign-in with a Google account: stores a random state in the oauth_state cookie for ten minutes and redirects the browser to Google's authorization page.",
        "operationId": "googleLogin",
        "responses": {
          "302": {
            "description": "Redirect to Google",
            "headers": {
              "Location": {
                "description": "Google's authorization address with the client id, redirect address, scopes and state",
                "schema": {
                  "type": "string",
                  "format": "uri"
                }
              },
              "Set-Cookie": {
                "description": "The oauth_state cookie (HttpOnly, ten minutes)",
                "schema": {
                  "type": "string"
                }
              }
            }
          },
          "500": {
            "description": "The state could not be generated",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          }
        }
)json"
    R"json(      }
    },
    "/api/v1/public/auth/google/callback": {
      "get": {
        "tags": ["Auth"],
        "summary": "Google OAuth2 callback",
        "description": "Completes sign-in with a Google account: checks the state against the oauth_state cookie, exchanges the code, finds, links or creates the account by its Google id or address, sets the authentication cookies and redirects to the front end in the account's language. Failures are answered with a JSON error instead of a redirect.",
        "operationId": "googleCallback",
        "parameters": [
          {
            "name": "code",
            "in": "query",
            "description": "Authorization code from Google",
            "required": true,
            "schema": {
              "type": "string"
            }
          },
          {
            "name": "state",
            "in": "query",
            "description": "The state sent to Google; must equal the oauth_state cookie",
            "required": true,
            "schema": {
              "type": "string"
            }
          }
        ],
        "responses": {
          "302": {
            "description": "Signed in; redirect to the front end",
            "headers": {
              "Location": {
                "description": "The application's base address followed by the account's language, such as /en",
                "schema": {
                  "type": "string",
                  "format": "uri"
                }
              },
              "Set-Cookie": {
                "description": "The authentication cookies, and the oauth_state cookie cleared",
                "schema": {
                  "type": "string"
                }
              }
            }
          },
          "400": {
            "description": "State missing or different from the cookie, no code, or an address that Google has not verified",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "500": {
            "description": "The code exchange, the user-information request or the account creation failed",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          }
        }
      }
    },
    "/api/v1/restricted/repo/get-repos": {
      "get": {
        "tags": ["Repo"],
        "summary": "Get accessible repositories",
        "description": "Lists the ids of the repositories whose time tracking data the signed-in user may read.",
        "operationId": "getRepos",
        "responses": {
          "200": {
            "description": "Repository ids",
            "content": {
              "application/json": {
                "schema": {
                  "type": "array",
                  "items": {
                    "type": "integer",
                    "format": "uint"
                  }
                }
              }
            }
          },
          "400": {
            "description": "The repositories could not be read",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "401": {
            "description": "Not signed in",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          }
        },
        "security": [
          {
            "CookieAuth": []
          }
        ]
      }
    },
    "/api/v1/restricted/repo/get-years": {
      "get": {
        "tags": ["Repo"],
        "summary": "Get available years for a repository",
        "description": "Lists the years in which time was tracked on the given repository.",
        "operationId": "getYears",
        "parameters": [
          {
            "name": "repoID",
            "in": "query",
            "description": "Id of the repository",
            "required": true,
            "schema": {
              "type": "integer",
              "format": "uint"
            }
          }
        ],
        "responses": {
          "200": {
            "description": "Years, such as 2024",
            "content": {
              "application/json": {
                "schema": {
                  "type": "array",
                  "items": {
                    "type": "integer",
                    "format": "uint"
                  }
                }
              }
            }
          },
          "400": {
            "description": "Missing or malformed repoID",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "401": {
            "description": "Not signed in",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          }
        },
        "security": [
          {
            "CookieAuth": []
          }
        ]
      }
    },
    "/api/v1/restricted/repo/get-quarters": {
      "get": {
        "tags": ["Repo"],
        "summary": "Get quarterly time data for a repository",
        "description": "Sums the time tracked on the given repository per quarter of the given year.",
        "operationId": "getQuarters",
        "parameters": [
          {
            "name": "repoID",
            "in": "query",
            "description": "Id of the repository",
            "required": true,
            "schema": {
              "type": "integer",
              "format": "uint"
            }
          },
          {
            "name": "year",
            "in": "query",
            "description": "Calendar year, such as 2024",
            "required": true,
            "schema": {
              "type": "integer"
            }
          }
        ],
        "responses": {
          "200": {
            "description": "Tracked time per quarter",
            "content": {
              "application/json": {
                "schema": {
                  "type": "array",
                  "items": {
                    "$ref": "#/components/schemas/QuarterData"
                  }
                }
              }
            }
          },
          "400": {
            "description": "Missing or malformed repoID or year",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "401": {
            "description": "Not signed in",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          }
        },
        "security": [
          {
            "CookieAuth": []
          }
        ]
      }
    },
    "/api/v1/restricted/repo/get-issues": {
      "get": {
        "tags": ["Repo"],
        "summary": "Get issues with time summaries",
        "description": "Lists the issues of the given repository and quarter with the hours spent on each, one page at a time. items_count is the number of matching issues over all pages.",
        "operationId": "getIssues",
        "parameters": [
          {
            "name": "repoID",
            "in": "query",
            "description": "Id of the repository",
            "required": true,
            "schema": {
              "type": "integer",
              "format": "uint"
            }
          },
          {
            "name": "year",
            "in": "query",
            "description": "Calendar year, such as 2024",
            "required": true,
            "schema": {
              "type": "integer"
            }
          },
          {
            "name": "quarter",
            "in": "query",
            "description": "Quarter of the year, 1 to 4",
            "required": true,
            "schema": {
              "type": "integer",
              "minimum": 1,
              "maximum": 4
            }
          },
          {
            "name": "page_number",
            "in": "query",
            "description": "Page to return, counted from 1",
            "required": true,
            "schema": {
              "type": "integer",
              "minimum": 1
            }
          },
          {
            "name": "elements_per_page",
            "in": "query",
            "description": "Number of issues per page",
            "required": true,
            "schema": {
              "type": "integer",
              "minimum": 1
            }
          }
        ],
        "responses": {
          "200": {
            "description": "One page of issues",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/PaginatedIssues"
                }
              }
            }
          },
          "400": {
            "description": "A missing or malformed query parameter",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "401": {
            "description": "Not signed in",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          }
        },
        "security": [
          {
            "CookieAuth": []
          }
        ]
      }
    },
)json"
    R"json(    "/api/v1/restricted/admin/users/list": {
      "get": {
        "tags": ["Admin"],
        "summary": "List accounts",
        "description": "Lists the accounts (soft-deleted ones left out), newest first, one page at a time, with the state of each: address confirmed, approved (as the guard of the product routes decides it: approved by an administrator or a rule, an administrator, or an address of an approved domain), active, role, sign-in provider, last sign-in and creation. count is the number of matching accounts over all pages.",
        "operationId": "listUsers",
        "parameters": [
          {
            "name": "query",
            "in": "query",
            "description": "Text the e-mail address or the name (\"First Last\") contains, compared by the columns' collation; %, _ and ! match only themselves; absent or empty: every account",
            "required": false,
            "schema": {
              "type": "string"
            }
          },
          {
            "name": "limit",
            "in": "query",
            "description": "Page size, 1 to 100; absent or empty: 20",
            "required": false,
            "schema": {
              "type": "integer",
              "minimum": 1,
              "maximum": 100,
              "default": 20
            }
          },
          {
            "name": "offset",
            "in": "query",
            "description": "Accounts to skip; absent or empty: 0",
            "required": false,
            "schema": {
              "type": "integer",
              "minimum": 0,
              "default": 0
            }
          }
        ],
        "responses": {
          "200": {
            "description": "One page of accounts",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/AdminUserPage"
                }
              }
            }
          },
          "400": {
            "description": "limit or offset is out of range or not a number",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "401": {
            "description": "Not signed in, or the access token is not valid (also after a deactivation or a sign-out everywhere)",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "403": {
            "description": "The account is not an administrator, or (with the not-approved text) not approved",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          }
        },
        "security": [
          {
            "CookieAuth": []
          }
        ]
      }
    },
)json"
    R"json(    "/api/v1/restricted/admin/users/approve": {
      "post": {
        "tags": ["Admin"],
        "summary": "Approve an account",
        "description": "Lets the account use the product routes; its current access token works at once. Approving an approved account keeps the first approval.",
        "operationId": "approveUser",
        "parameters": [
          {
            "name": "userID",
            "in": "query",
            "description": "Id of the account",
            "required": true,
            "schema": {
              "type": "integer",
              "format": "uint64"
            }
          }
        ],
        "responses": {
          "200": {
            "description": "The account as it is after the change",
            "content": {
              "application/json": {
                "schema": {
                  "type": "object",
                  "properties": {
                    "user": {
                      "$ref": "#/components/schemas/AdminUser"
                    }
                  }
                }
              }
            }
          },
          "400": {
            "description": "The userID is missing or not a number",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "401": {
            "description": "Not signed in, or the access token is not valid (also after a deactivation or a sign-out everywhere)",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "403": {
            "description": "The account is not an administrator, or (with the not-approved text) not approved",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "404": {
            "description": "No account has this id",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          }
        },
        "security": [
          {
            "CookieAuth": []
          }
        ]
      }
    },
)json"
    R"json(    "/api/v1/restricted/admin/users/deactivate": {
      "post": {
        "tags": ["Admin"],
        "summary": "Deactivate an account",
        "description": "Switches the account off and ends every session of it at once: its access tokens stop working and its refresh tokens are deleted. An administrator cannot deactivate their own account (409). Repeating it ends the sessions again.",
        "operationId": "deactivateUser",
        "parameters": [
          {
            "name": "userID",
            "in": "query",
            "description": "Id of the account",
            "required": true,
            "schema": {
              "type": "integer",
              "format": "uint64"
            }
          }
        ],
        "responses": {
          "200": {
            "description": "The account as it is after the change",
            "content": {
              "application/json": {
                "schema": {
                  "type": "object",
                  "properties": {
                    "user": {
                      "$ref": "#/components/schemas/AdminUser"
                    }
                  }
                }
              }
            }
          },
          "400": {
            "description": "The userID is missing or not a number",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "401": {
            "description": "Not signed in, or the access token is not valid (also after a deactivation or a sign-out everywhere)",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "403": {
            "description": "The account is not an administrator, or (with the not-approved text) not approved",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "404": {
            "description": "No account has this id",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "409": {
            "description": "The account is the administrator's own",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          }
        },
        "security": [
          {
            "CookieAuth": []
          }
        ]
      }
    },
)json"
    R"json(    "/api/v1/restricted/admin/users/reactivate": {
      "post": {
        "tags": ["Admin"],
        "summary": "Reactivate an account",
        "description": "Switches a deactivated account on again. Tokens issued before stay invalid; the user signs in again. Reactivating an active account changes nothing.",
        "operationId": "reactivateUser",
        "parameters": [
          {
            "name": "userID",
            "in": "query",
            "description": "Id of the account",
            "required": true,
            "schema": {
              "type": "integer",
              "format": "uint64"
            }
          }
        ],
        "responses": {
          "200": {
            "description": "The account as it is after the change",
            "content": {
              "application/json": {
                "schema": {
                  "type": "object",
                  "properties": {
                    "user": {
                      "$ref": "#/components/schemas/AdminUser"
                    }
                  }
                }
              }
            }
          },
          "400": {
            "description": "The userID is missing or not a number",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "401": {
            "description": "Not signed in, or the access token is not valid (also after a deactivation or a sign-out everywhere)",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "403": {
            "description": "The account is not an administrator, or (with the not-approved text) not approved",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "404": {
            "description": "No account has this id",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          }
        },
        "security": [
          {
            "CookieAuth": []
          }
        ]
      }
    },
)json"
    R"json(    "/api/v1/restricted/admin/users/set-role": {
      "post": {
        "tags": ["Admin"],
        "summary": "Change the role of an account",
        "description": "Makes the account an administrator or an ordinary user; the guard reads the role on every request, so the change applies to the account's next request. An administrator cannot change their own role (409). A former administrator stays approved.",
        "operationId": "setUserRole",
        "parameters": [
          {
            "name": "userID",
            "in": "query",
            "description": "Id of the account",
            "required": true,
            "schema": {
              "type": "integer",
              "format": "uint64"
            }
          }
        ],
        "requestBody": {
          "required": true,
          "content": {
            "application/json": {
              "schema": {
                "$ref": "#/components/schemas/SetRoleRequest"
              }
            }
          }
        },
        "responses": {
          "200": {
            "description": "The account as it is after the change",
            "content": {
              "application/json": {
                "schema": {
                  "type": "object",
                  "properties": {
                    "user": {
                      "$ref": "#/components/schemas/AdminUser"
                    }
                  }
                }
              }
            }
          },
          "400": {
            "description": "The userID is missing or not a number; the role is not user or admin, or the body is not JSON or a form",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "401": {
            "description": "Not signed in, or the access token is not valid (also after a deactivation or a sign-out everywhere)",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "403": {
            "description": "The account is not an administrator, or (with the not-approved text) not approved",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "404": {
            "description": "No account has this id",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "409": {
            "description": "The account is the administrator's own",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          }
        },
        "security": [
          {
            "CookieAuth": []
          }
        ]
      }
    },
)json"
    R"json(    "/api/v1/restricted/admin/users/resend-verification": {
      "post": {
        "tags": ["Admin"],
        "summary": "Mail a new verification link",
        "description": "Mails a new address-verification link to an account whose address is not confirmed; the link mailed before stops working. Google accounts and confirmed addresses get 409.",
        "operationId": "resendUserVerification",
        "parameters": [
          {
            "name": "userID",
            "in": "query",
            "description": "Id of the account",
            "required": true,
            "schema": {
              "type": "integer",
              "format": "uint64"
            }
          }
        ],
        "responses": {
          "200": {
            "description": "The account as it is after the change",
            "content": {
              "application/json": {
                "schema": {
                  "type": "object",
                  "properties": {
                    "user": {
                      "$ref": "#/components/schemas/AdminUser"
                    }
                  }
                }
              }
            }
          },
          "400": {
            "description": "The userID is missing or not a number",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "401": {
            "description": "Not signed in, or the access token is not valid (also after a deactivation or a sign-out everywhere)",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "403": {
            "description": "The account is not an administrator, or (with the not-approved text) not approved",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "404": {
            "description": "No account has this id",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "409": {
            "description": "The address is already confirmed, or the account signs in with Google",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "503": {
            "description": "The mail could not be sent; try again",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          }
        },
        "security": [
          {
            "CookieAuth": []
          }
        ]
      }
    },
)json"
    R"json(    "/api/v1/restricted/product-description/check-markup": {
      "post": {
        "tags": ["Products"],
        "summary": "Check a markup text",
        "description": "Runs the checks that save-product-description makes of the markup fields (description, description_short, usage) on one text, and answers whether a field holding it would be saved. A refusal names the check's reason and, when the check names one, its place: the byte offset and the line and column (1-based; lines end at a line feed, columns count Unicode characters). Nothing is stored.",
        "operationId": "checkProductMarkup",
        "requestBody": {
          "required": true,
          "content": {
            "application/json": {
              "schema": {
                "type": "object",
                "required": ["text"],
                "properties": {
                  "text": {"type": "string", "example": "<p>Dry <b>upright</p>"}
                }
              }
            }
          }
        },
        "responses": {
          "200": {
            "description": "The verdict",
            "content": {
              "application/json": {
                "schema": {
                  "type": "object",
                  "required": ["ok"],
                  "properties": {
                    "ok": {"type": "boolean"},
                    "error": {"type": "string", "description": "The translated invalid-markup text; only when ok is false"},
                    "reason": {"type": "string", "description": "The check's reason, in English; only when ok is false", "example": "end tag does not match the open element"},
                    "offset": {"type": "integer", "nullable": true},
                    "line": {"type": "integer", "nullable": true},
                    "column": {"type": "integer", "nullable": true}
                  }
                }
              }
            }
          },
          "400": {
            "description": "The body is no JSON object or form with a text member",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          },
          "401": {
            "description": "Not signed in",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/Error"
                }
              }
            }
          }
        },
        "security": [
          {
            "CookieAuth": []
          }
        ]
      }
    },
)json"
    R"json(    "/api/v1/settings": {
      "get": {
        "tags": ["Settings"],
        "summary": "Get application settings",
        "description": "Returns what the front end needs before it shows anything: the application's name, environment and base address, the password rule, the listen address, the token lifetimes, the optional features and the build version. It needs no sign-in and reads only the configuration and the version information.",
        "operationId": "getSettings",
        "responses": {
          "200": {
            "description": "The installation's settings",
            "content": {
              "application/json": {
                "schema": {
                  "$ref": "#/components/schemas/SettingsResponse"
                }
              }
            }
          }
        }
      }
    }
  },
  "components": {
    "schemas": {
      "LoginRequest": {
        "type": "object",
        "required": ["email", "password"],
        "properties": {
          "email": {
            "type": "string",
            "format": "email",
            "description": "Address of the account",
            "example": "user@example.com"
          },
          "password": {
            "type": "string",
            "format": "password",
            "description": "Password of the account"
          }
        }
      },
      "RegisterRequest": {
        "type": "object",
        "required": ["email", "password", "confirm_password", "first_name", "last_name"],
        "properties": {
          "email": {
            "type": "string",
            "format": "email",
            "description": "Address of the new account; the verification mail goes there",
            "example": "user@example.com"
          },
          "password": {
            "type": "string",
            "format": "password",
)json"
    R"json(            "description": "Password of at least 10 characters with at least one lowercase letter, one uppercase letter and one digit"
          },
          "confirm_password": {
            "type": "string",
            "format": "password",
            "description": "The same password again"
          },
          "first_name": {
            "type": "string",
            "description": "First name",
            "example": "Jane"
          },
          "last_name": {
            "type": "string",
            "description": "Last name",
            "example": "Doe"
          },
          "lang": {
            "type": "string",
            "description": "Language code for the account's mails; \"en\" when empty",
            "example": "en"
          }
        }
      },
      "CompleteRegistrationRequest": {
        "type": "object",
        "required": ["token"],
        "properties": {
          "token": {
            "type": "string",
            "description": "Verification token from the link in the verification mail"
          }
        }
      },
      "ResetPasswordRequest": {
        "type": "object",
        "required": ["token", "password"],
        "properties": {
          "token": {
            "type": "string",
            "description": "Reset token from the link in the reset mail"
          },
          "password": {
            "type": "string",
            "format": "password",
            "description": "New password of at least 10 characters with at least one lowercase letter, one uppercase letter and one digit"
          }
        }
      },
      "AuthResponse": {
        "type": "object",
        "properties": {
          "access_token": {
            "type": "string",
            "description": "Signed access token (JWT, HS256); also set in the access_token cookie"
          },
          "token_type": {
            "type": "string",
            "description": "Always \"Bearer\"",
            "example": "Bearer"
          },
          "expires_in": {
            "type": "integer",
            "format": "int64",
            "description": "Lifetime of the access token in seconds",
            "example": 900
          },
          "user": {
            "$ref": "#/components/schemas/UserSession"
          }
        }
      },
      "UserSession": {
        "type": "object",
        "properties": {
          "user_id": {
            "type": "integer",
            "format": "uint",
            "description": "Account id",
            "example": 1
          },
          "email": {
            "type": "string",
            "format": "email",
            "description": "Address of the account",
            "example": "user@example.com"
          },
          "username": {
            "type": "string",
            "description": "Not used; always empty",
            "example": ""
          },
          "role": {
            "type": "string",
            "enum": ["user", "admin"],
            "description": "Role of the account",
            "example": "user"
          },
          "first_name": {
            "type": "string",
            "description": "First name",
            "example": "Jane"
          },
          "last_name": {
            "type": "string",
            "description": "Last name",
            "example": "Doe"
          },
          "lang": {
            "type": "string",
            "description": "Language code of the account",
            "example": "en"
          }
        }
      },
      "Error": {
        "type": "object",
        "properties": {
          "error": {
            "type": "string",
            "description": "The error message, translated into the request's language",
            "example": "Invalid email or password"
          }
        }
      },
      "Language": {
        "type": "object",
        "properties": {
          "id": {
            "type": "integer",
            "format": "uint64",
            "description": "Language id",
            "example": 1
          },
          "name": {
            "type": "string",
            "description": "Display name",
            "example": "English"
          },
          "iso_code": {
            "type": "string",
            "description": "ISO 639-1 code",
            "example": "en"
          },
          "lang_code": {
            "type": "string",
            "description": "Full language tag",
            "example": "en-US"
          },
          "date_format": {
            "type": "string",
            "description": "Date format",
            "example": "m/d/Y H:i:s"
          },
          "date_format_short": {
            "type": "string",
            "description": "Short date format",
            "example": "m/d/Y"
          },
          "rtl": {
            "type": "boolean",
            "description": "Written right to left",
            "example": false
          },
          "is_default": {
            "type": "boolean",
            "description": "The default language",
            "example": true
          },
          "active": {
            "type": "boolean",
            "description": "Offered to users",
            "example": true
          },
          "flag": {
            "type": "string",
            "description": "Flag emoji or flag code",
            "example": "gb"
          }
        }
      },
      "QuarterData": {
        "type": "object",
        "properties": {
          "time": {
            "type": "number",
            "format": "double",
            "description": "Hours tracked in the quarter",
            "example": 120.5
          },
          "quarter": {
            "type": "string",
            "description": "Year and quarter",
            "example": "2024_Q1"
          }
        }
      },
      "IssueTimeSummary": {
        "type": "object",
        "properties": {
          "issue_id": {
            "type": "string",
            "description": "Id of the issue"
          },
          "issue_name": {
            "type": "string",
            "description": "Title of the issue"
          },
          "user_id": {
            "type": "string",
            "description": "Id of the user who tracked the time"
          },
          "initials": {
            "type": "string",
            "description": "Initials of that user",
            "example": "JD"
          },
          "created_date": {
            "type": "string",
            "format": "date",
            "description": "Day the issue was created",
            "example": "2024-01-15"
          },
          "total_hours_spent": {
            "type": "number",
            "format": "double",
            "description": "Hours spent on the issue in the quarter",
            "example": 7.5
          }
        }
      },
      "PaginatedIssues": {
        "type": "object",
        "properties": {
          "items": {
            "type": "array",
            "description": "The issues of the requested page",
            "items": {
              "$ref": "#/components/schemas/IssueTimeSummary"
            }
          },
          "items_count": {
            "type": "integer",
            "description": "Number of matching issues over all pages",
            "example": 42
          }
        }
      },
      "SettingsResponse": {
        "type": "object",
        "properties": {
          "app": {
            "$ref": "#/components/schemas/AppSettings"
          },
          "server": {
            "$ref": "#/components/schemas/ServerSettings"
          },
          "auth": {
            "$ref": "#/components/schemas/AuthSettings"
          },
          "features": {
            "$ref": "#/components/schemas/FeatureFlags"
          },
          "version": {
            "$ref": "#/components/schemas/VersionInfo"
          }
        }
      },
      "AppSettings": {
        "type": "object",
        "properties": {
          "name": {
            "type": "string",
            "description": "Application name",
            "example": "Brevando"
          },
          "environment": {
            "type": "string",
            "description": "Deployment environment",
            "example": "development"
          },
          "base_url": {
            "type": "string",
            "description": "Public base address of the front end",
            "example": "http://localhost:3000"
          },
          "password_regex": {
            "type": "string",
            "description": "Pattern that new passwords must match",
            "example": "^(?=.*[a-z])(?=.*[A-Z])(?=.*\\d).{10,}$"
          }
        }
      },
      "ServerSettings": {
        "type": "object",
        "properties": {
          "port": {
            "type": "integer",
            "description": "Port the server listens on",
            "example": 3000
          },
          "host": {
            "type": "string",
            "description": "Address the server listens on",
            "example": "0.0.0.0"
          }
        }
      },
      "AuthSettings": {
        "type": "object",
        "properties": {
          "jwt_expiration": {
            "type": "integer",
            "description": "Lifetime of an access token in seconds",
            "example": 900
          },
          "refresh_expiration": {
            "type": "integer",
            "description": "Lifetime of a refresh token in seconds",
            "example": 604800
          }
        }
      },
      "FeatureFlags": {
        "type": "object",
        "properties": {
          "email_enabled": {
            "type": "boolean",
            "description": "Mails are sent",
            "example": true
          },
          "oauth_google": {
            "type": "boolean",
            "description": "Sign-in with Google is configured",
            "example": false
          }
        }
      },
      "VersionInfo": {
        "type": "object",
        "properties": {
          "version": {
            "type": "string",
            "description": "Version name of the build",
            "example": "1.0.0"
          },
          "commit": {
            "type": "string",
            "description": "Commit the build was made from"
          },
          "build_date": {
            "type": "string",
            "format": "date-time",
            "description": "When the build was made"
          }
        }
      },
)json"
    R"json(      "AdminUser": {
        "type": "object",
        "properties": {
          "user_id": {
            "type": "integer",
            "format": "uint64",
            "description": "Account id",
            "example": 7
          },
          "email": {
            "type": "string",
            "format": "email",
            "description": "Address of the account",
            "example": "user@example.com"
          },
          "first_name": {
            "type": "string",
            "description": "First name",
            "example": "Jane"
          },
          "last_name": {
            "type": "string",
            "description": "Last name",
            "example": "Doe"
          },
          "role": {
            "type": "string",
            "enum": ["user", "admin"],
            "description": "Role of the account",
            "example": "user"
          },
          "provider": {
            "type": "string",
            "enum": ["local", "google"],
            "description": "How the account signs in",
            "example": "local"
          },
          "lang": {
            "type": "string",
            "description": "Language code of the account's mails",
            "example": "en"
          },
          "is_active": {
            "type": "boolean",
            "description": "The account may sign in",
            "example": true
          },
          "email_verified": {
            "type": "boolean",
            "description": "The address is confirmed",
            "example": true
          },
          "approved": {
            "type": "boolean",
            "description": "The account may use the product routes",
            "example": false
          },
          "approved_at": {
            "type": "string",
            "format": "date-time",
            "nullable": true,
            "description": "When an approval was recorded; null without one (also for administrators and approved domains)"
          },
          "approved_by": {
            "type": "integer",
            "format": "uint64",
            "nullable": true,
            "description": "Id of the administrator who approved the account; null when a rule did or none has"
          },
          "last_login_at": {
            "type": "string",
            "format": "date-time",
            "nullable": true,
            "description": "Last sign-in; null when never"
          },
          "created_at": {
            "type": "string",
            "format": "date-time",
            "description": "When the account was made"
          }
        }
      },
      "AdminUserPage": {
        "type": "object",
        "properties": {
          "items": {
            "type": "array",
            "description": "The accounts of the page, newest first",
            "items": {
              "$ref": "#/components/schemas/AdminUser"
            }
          },
          "count": {
            "type": "integer",
            "description": "Matching accounts over all pages",
            "example": 57
          }
        }
      },
      "SetRoleRequest": {
        "type": "object",
        "required": ["role"],
        "properties": {
          "role": {
            "type": "string",
            "enum": ["user", "admin"],
            "description": "The new role",
            "example": "admin"
          }
        }
      }
    },
    "securitySchemes": {
      "CookieAuth": {
        "type": "apiKey",
        "in": "cookie",
        "name": "access_token",
        "description": "The access token in the HttpOnly access_token cookie set at sign-in"
      },
      "BearerAuth": {
        "type": "http",
        "scheme": "bearer",
        "bearerFormat": "JWT",
        "description": "The access token in the Authorization header: Bearer followed by one space and the token"
      }
    }
  }
})json";

}  // namespace

constinit const std::string_view ApenapiJson{kDocument, sizeof(kDocument) - 1};

}  // namespace api
