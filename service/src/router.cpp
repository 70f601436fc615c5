/*
 * Maps requests to handlers through one constant table of path, method, access and body size.
 * admit_body consults the table with the header alone and yields either a refusal or the body
 * limit; handle then dispatches the full request, and authorize_live_channel decides on WebSocket
 * upgrades. Handlers refuse by throwing ApiError, which these three entry points turn into an
 * error response, while other exceptions become 503 or 500. Their responses pass through finished,
 * which adds the CORS headers and fixes the framing. No mutable state is kept here; what requests
 * share is reached through Context.
 */
#include "router.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <span>
#include <iostream>

#include "auth.hpp"
#include "http_util.hpp"
#include "pages.hpp"
#include "sync.hpp"
#include "updates.hpp"

namespace zembra::service {
namespace {

// The trailing slash is part of the prefix: sign_in_status cuts off exactly this many characters
// to get the session id.
constexpr std::string_view session_prefix = "/api/auth/session/";
// Also the Path of the sign-in cookie, so the browser returns that cookie to this page's GET and
// POST and not to the API.
constexpr std::string_view login_path = "/api/auth/google/login";
// A custom header, so pages of other origins may send it only because preflight lists it.
constexpr std::string_view verifier_header = "X-Zembra-Verifier";

using Handler = Response (*)(const Request&, const Target&, Context&);

// Bodies other than a push's are a form or a token: small.
constexpr std::size_t small_body_limit = 64 * 1024;

enum class Access { open, token };
// Selects the limit that admit_body reports: small_body_limit, or the configured body_limit for
// large.
enum class Body { small, large };

// One method on one path. A path with two methods takes two entries, which route also uses to
// build the Allow header.
struct Route {
  std::string_view path;
  bool prefix;  // the path is followed by one more segment
  http::verb method;
  Handler handler;
  Access access = Access::open;  // token: handlers authenticate; checked before a body is read too
  Body body = Body::small;
};

std::string header(const Request& request, http::field field) { return std::string(request[field]); }

Response product_page(const Request&, const Target&, Context&) {
  return html_response(http::status::ok, pages::product());
}

// A missing parameter and an empty one look the same to the caller. The view points into the
// target, so it must not outlive it.
std::string_view query_value(const Target& target, std::string_view name) {
  const auto found = target.query.find(name);
  return found == target.query.end() ? std::string_view() : std::string_view(found->second);
}

std::string sign_in_browser(const Request& request) {
  return cookie_value(request[http::field::cookie], auth::sign_in_cookie);
}

// The service's address as the browser reached it, where a provider sends the browser back; empty
// when the request does not say.
std::string service_url(const Request& request, const Context& context) {
  // A configured address takes precedence over whatever Host the client sent, and loses its
  // trailing slashes.
  std::string_view configured = context.options.public_url;
  while (configured.ends_with('/')) configured.remove_suffix(1);
  if (!configured.empty()) return std::string(configured);
  const std::string_view host = request[http::field::host];
  // Only characters of a host name, an IPv6 literal or a port pass: "localhost:8080" is kept,
  // while "a/b" or "user@host" gives an empty address. The parameter is unsigned char because
  // isalnum is undefined for negative values.
  const bool plain = !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
  });
  // The fallback is plain http, so https, and with it the Secure mark on the provider cookie,
  // comes only from a configured public_url.
  return plain ? "http://" + std::string(host) : std::string();
}

std::string provider_browser(const Request& request) {
  return cookie_value(request[http::field::cookie], auth::provider_cookie);
}

// The providers named on the sign-in page; none when the service offers only its own accounts.
std::span<const IdentityProvider> sign_in_providers(const Context& context) {
  return context.identity_providers.configured();
}

Response sign_in_page(const Request& request, const Target& target, Context& context) {
  const std::string_view id = query_value(target, "sessionId");
  const std::string_view challenge = query_value(target, "challenge");
  const auth::SignInPage opened = auth::open_sign_in_page(context, id, challenge, sign_in_browser(request));
  // Checked before anything else in the result is used; the page shown then has no form.
  if (opened.problem) return html_response(http::status::bad_request, pages::sign_in_unavailable(*opened.problem));
  Response response = html_response(http::status::ok, pages::sign_in({.session_id = id,
                                                                      .challenge = challenge,
                                                                      .form_token = opened.form_token,
                                                                      .email = {},
                                                                      .name = {},
                                                                      .error = {},
                                                                      .providers = sign_in_providers(context)}));
  // The secret is filled in only when the browser needs a new one; otherwise no cookie is sent and
  // the browser keeps the one it has.
  if (!opened.new_browser_secret.empty()) {
    // Max-Age counts seconds while the window is in milliseconds. The cookie thus lives as long as
    // the sign-in window.
    const auto max_age_s = auth::sign_in_window_ms / 1000;
    // HttpOnly keeps page scripts from reading the secret, and Strict keeps it off requests that
    // start on another site, so a form posted from elsewhere arrives without it.
    response.set(http::field::set_cookie, std::string(auth::sign_in_cookie) + "=" + opened.new_browser_secret +
                                              "; Path=" + std::string(login_path) +
                                              "; Max-Age=" + std::to_string(max_age_s) + "; HttpOnly; SameSite=Strict");
  }
  return response;
}

// The switch has no default label, so a compiler can warn when a new result lacks a status; the
// 500 after it covers values outside the enumeration.
http::status form_status(auth::FormResult result) {
  switch (result) {
    case auth::FormResult::signed_in:
    case auth::FormResult::cancelled:
      return http::status::ok;
    case auth::FormResult::invalid_session:
      return http::status::gone;
    case auth::FormResult::invalid_input:
      return http::status::bad_request;
    case auth::FormResult::wrong_credentials:
      return http::status::unauthorized;
    case auth::FormResult::locked:
      return http::status::too_many_requests;
    case auth::FormResult::email_taken:
      return http::status::conflict;
    case auth::FormResult::done:
      return http::status::ok;
    case auth::FormResult::sent_to_provider:
      // 303 makes the browser follow with a GET, so the posted form with its password is not sent
      // on to the provider.
      return http::status::see_other;
    case auth::FormResult::provider_unavailable:
      return http::status::bad_gateway;
    case auth::FormResult::provider_refused:
      return http::status::forbidden;
  }
  return http::status::internal_server_error;
}

// Compares only the start of the content type, so a suffix such as "; charset=utf-8" is accepted.
// Any other type, or none, ends the request with 415 before the body is parsed.
Fields posted_form(const Request& request) {
  const std::string content_type = header(request, http::field::content_type);
  if (!content_type.starts_with("application/x-www-form-urlencoded")) {
    throw ApiError(http::status::unsupported_media_type, "Expected a form");
  }
  return parse_form(request.body());
}

// Results that end the attempt or send the browser away return inside the switch. All others leave
// it through default and show the form again with the message.
Response submit_sign_in(const Request& request, const Target&, Context& context) {
  const Fields form = posted_form(request);
  const std::string url = service_url(request, context);
  const auth::FormOutcome outcome = auth::submit_sign_in_form(context, form, sign_in_browser(request), url);
  const http::status status = form_status(outcome.result);
  switch (outcome.result) {
    // Secure is added only for an https address, because a browser would not keep such a cookie
    // from a plain http page. Path limits the cookie to the provider's return address, where
    // provider_return reads it.
    case auth::FormResult::sent_to_provider: {
      Response response{status, request.version()};
      response.set(http::field::location, outcome.location);
      response.set(http::field::cache_control, "no-store");
      // Lax: the provider's redirect back is a navigation from another site, which a strict cookie
      // would not join.
      response.set(http::field::set_cookie, std::string(auth::provider_cookie) + "=" + outcome.provider_browser_secret +
                                                "; Path=" + std::string(auth::provider_return_path) +
                                                "; Max-Age=" + std::to_string(auth::sign_in_window_ms / 1000) +
                                                "; HttpOnly; SameSite=Lax" +
                                                (url.starts_with("https://") ? "; Secure" : ""));
      return response;
    }
    case auth::FormResult::signed_in:
      return html_response(status, pages::signed_in(outcome.email));
    case auth::FormResult::cancelled:
      return html_response(status, pages::cancelled());
    case auth::FormResult::invalid_session:
      return html_response(status, pages::sign_in_unavailable(outcome.message));
    default:
      break;
  }
  // The views point into form, which lives until the page has been rendered. Fields that were not
  // posted come out empty.
  const auto value = [&form](std::string_view name) {
    const auto found = form.find(name);
    return found == form.end() ? std::string_view() : std::string_view(found->second);
  };
  // The form token is the one from the outcome, not the posted one. Email and name are filled in
  // again so the user need not retype them; the password is not sent back.
  return html_response(status, pages::sign_in({.session_id = value("sessionId"),
                                               .challenge = value("challenge"),
                                               .form_token = outcome.form_token,
                                               .email = value("email"),
                                               .name = value("name"),
                                               .error = outcome.message,
                                               .providers = sign_in_providers(context)}));
}

// Handles the browser's return from the provider. The query and the provider cookie go to auth
// together, and the session id and challenge come back in the result because this URL does not
// carry them as the sign-in page's does.
Response provider_return(const Request& request, const Target& target, Context& context) {
  const auth::ProviderReturn returned = auth::finish_provider_sign_in(context, target.query, provider_browser(request));
  const auth::FormOutcome& outcome = returned.outcome;
  const http::status status = form_status(outcome.result);
  Response response;
  if (outcome.result == auth::FormResult::signed_in) {
    response = html_response(status, pages::signed_in(outcome.email));
  } else if (outcome.result == auth::FormResult::provider_refused && !outcome.form_token.empty()) {
    // A refusal that comes with a form token can go on: the sign-in form reappears for the same
    // session and the user may try another way. Without a token there is no form to submit, so the
    // last branch shows the closing page instead.
    response = html_response(status, pages::sign_in({.session_id = returned.session_id,
                                                     .challenge = returned.challenge,
                                                     .form_token = outcome.form_token,
                                                     .email = {},
                                                     .name = {},
                                                     .error = outcome.message,
                                                     .providers = sign_in_providers(context)}));
  } else {
    response = html_response(status, pages::sign_in_unavailable(outcome.message));
  }
  // The trip is over either way: the browser forgets its cookie.
  response.set(http::field::set_cookie, std::string(auth::provider_cookie) +
                                            "=; Path=" + std::string(auth::provider_return_path) +
                                            "; Max-Age=0; HttpOnly; SameSite=Lax");
  return response;
}

Response account_page(const Request&, const Target&, Context&) {
  return html_response(http::status::ok, pages::account({.email = {}, .error = {}, .notice = {}}));
}

// The outcome has a single message; it is shown as a notice when the change took effect and as an
// error otherwise.
Response submit_account(const Request& request, const Target&, Context& context) {
  const Fields form = posted_form(request);
  const auth::FormOutcome outcome = auth::submit_account_form(context, form);
  const bool took_effect = outcome.result == auth::FormResult::done;
  const auto email = form.find("email");
  // The email is filled in again only after a failure. The test for end() must stay in the
  // condition, since a form without that field has nothing to dereference.
  return html_response(form_status(outcome.result),
                       pages::account({.email = took_effect || email == form.end() ? std::string_view() : email->second,
                                       .error = took_effect ? std::string_view() : outcome.message,
                                       .notice = took_effect ? outcome.message : std::string_view()}));
}

Response sign_in_status(const Request& request, const Target& target, Context& context) {
  // path_matches has already ensured that the path starts with the prefix and goes on with one
  // non-empty segment, so the cut stays in range and the id holds no slash. The view refers to
  // target.path.
  const std::string_view id = std::string_view(target.path).substr(session_prefix.size());
  return json_response(http::status::ok, auth::poll_sign_in(context, id, request[verifier_header]));
}

// The route is open because the body itself carries the credential; the raw body is passed on
// unparsed.
Response refresh_token(const Request& request, const Target&, Context& context) {
  return json_response(http::status::ok, auth::refresh(context, request.body()));
}

Response sign_out(const Request& request, const Target&, Context& context) {
  auth::sign_out(context, request[http::field::authorization], request.body());
  return json_response(http::status::ok, {{"success", true}});
}

Response sign_in_methods(const Request&, const Target&, Context& context) {
  return json_response(http::status::ok, auth::sign_in_methods(context));
}

// Order matters: authenticate, parse the whole body, then store. A body that parse_push rejects by
// throwing leaves the store untouched.
Response push(const Request& request, const Target&, Context& context) {
  // Authenticates again although admit_body did so before the body was read: the account id is
  // needed here, and the handler does not depend on that earlier call.
  const std::string account = auth::authenticate(context, request[http::field::authorization]);
  auto records = sync::parse_push(request.body(), context.options.max_records_per_push, context.now_ms());
  // The count and the restamped list are taken now because apply_push receives the records by
  // move, after which the vector must not be read.
  const std::size_t count = records.size();
  nlohmann::json restamped = sync::restamped_records(records);
  const bool changed = sync::apply_push(context.store, account, std::move(records));
  // Runs only after apply_push has returned, so whoever is told finds the change in the store. A
  // push that changed nothing wakes nobody.
  if (changed) context.account_changed(account);
  return json_response(http::status::ok, {{"success", true},
                                          {"received", count},
                                          {"changed", changed},
                                          {"restamped", std::move(restamped)},
                                          {"serverTimestamp", context.now_ms()}});
}

Response pull(const Request& request, const Target& target, Context& context) {
  const std::string account = auth::authenticate(context, request[http::field::authorization]);
  // The answer is already JSON text, so it is sent as it is. Without a "since" parameter
  // pull_answer gets an empty view.
  return json_text_response(http::status::ok,
                            sync::pull_answer(context.store, account, query_value(target, "since"), context.now_ms()));
}

// Answers a GET on the live channel's path that reaches the ordinary table. Real upgrades are
// decided by authorize_live_channel.
Response live_channel_without_upgrade(const Request&, const Target&, Context&) {
  return error_response(http::status::upgrade_required, "WebSocket upgrade required");
}

Response update_check(const Request&, const Target& target, Context& context) {
  return json_response(
      http::status::ok,
      updates::check(context.options.update_manifest, query_value(target, "platform"), query_value(target, "version")));
}

// Push and pull are the entries that need a token before the body is read, and push alone may
// exceed the small limit. The live channel is marked open because its token travels in the query
// and is checked in authorize_live_channel.
constexpr std::array routes{
    Route{"/", false, http::verb::get, product_page},
    Route{login_path, false, http::verb::get, sign_in_page},
    Route{login_path, false, http::verb::post, submit_sign_in},
    Route{auth::provider_return_path, false, http::verb::get, provider_return},
    Route{session_prefix, true, http::verb::get, sign_in_status},
    Route{"/api/auth/refresh", false, http::verb::post, refresh_token},
    Route{"/api/auth/sign-out", false, http::verb::post, sign_out},
    Route{"/account", false, http::verb::get, account_page},
    Route{"/account", false, http::verb::post, submit_account},
    Route{"/api/auth/methods", false, http::verb::get, sign_in_methods},
    Route{"/api/sync/push", false, http::verb::post, push, Access::token, Body::large},
    Route{"/api/sync/pull", false, http::verb::get, pull, Access::token},
    Route{live_channel_path, false, http::verb::get, live_channel_without_upgrade},
    Route{"/api/updates/check", false, http::verb::get, update_check},
};

// A prefix route takes exactly one further segment: "/api/auth/session/abc" matches, but
// "/api/auth/session/" and "/api/auth/session/abc/def" do not. Other routes need the identical
// path, so "/account/" is not "/account".
bool path_matches(const Route& route, std::string_view path) {
  if (!route.prefix) return path == route.path;
  if (!path.starts_with(route.path)) return false;
  const std::string_view rest = path.substr(route.path.size());
  return !rest.empty() && rest.find('/') == std::string_view::npos;
}

// An exact string comparison, so scheme, host and port must all agree with the configured entry. A
// request without an Origin header is compared as an empty string.
bool origin_allowed(const Request& request, const Context& context) {
  const auto origin = request[http::field::origin];
  const auto& allowed = context.options.allowed_origins;
  return std::find(allowed.begin(), allowed.end(), origin) != allowed.end();
}

// Browsers name the page's origin; a request from a page that is neither allowed nor the
// service's own (its sign-in form) is refused. Clients that send no origin are not browsers.
bool origin_acceptable(const Request& request, const Context& context) {
  const auto origin = request[http::field::origin];
  if (origin.empty() || origin_allowed(request, context)) return true;
  const auto host = request[http::field::host];
  // Both schemes are tried because the Host header does not say which one the browser used. It
  // includes any non-default port, as Origin does, so a page on another port of the same host is
  // refused.
  return !host.empty() && (origin == "http://" + std::string(host) || origin == "https://" + std::string(host));
}

// Only listed origins pass, not the service's own pages: browsers send no preflight for requests
// to the same origin. The path must be known, but the requested method is left for the real
// request to settle.
Response preflight(const Request& request, const Target& target, Context& context) {
  const bool known = std::any_of(routes.begin(), routes.end(),
                                 [&target](const Route& route) { return path_matches(route, target.path); });
  if (!known) return error_response(http::status::not_found, "Not found");
  if (!origin_allowed(request, context)) return error_response(http::status::forbidden, "Origin not allowed");
  // 11 is Beast's notation for HTTP/1.1; finished replaces it with the request's version and adds
  // the allowed origin.
  Response response{http::status::no_content, 11};
  response.set(http::field::access_control_allow_methods, "GET, POST, OPTIONS");
  response.set(http::field::access_control_allow_headers,
               "Authorization, Content-Type, " + std::string(verifier_header));
  // In seconds: a browser may reuse this answer for up to ten minutes, so a changed origin list
  // can take that long to be noticed.
  response.set(http::field::access_control_max_age, "600");
  return response;
}

Response route(const Request& request, Context& context) {
  const Target target = parse_target(request.target());
  if (request.method() == http::verb::options) return preflight(request, target, context);
  // Must come before the handlers run. CORS headers only stop a foreign page from reading an
  // answer; they would not undo what a posted form had already changed.
  if (!origin_acceptable(request, context)) return error_response(http::status::forbidden, "Origin not allowed");

  // Doubles as the record of whether the path matched at all: empty at the end means 404,
  // otherwise 405. A DELETE on "/account" passes two entries and is answered with "GET, POST,
  // OPTIONS".
  std::string allowed_methods;
  for (const Route& candidate : routes) {
    if (!path_matches(candidate, target.path)) continue;
    if (candidate.method == request.method()) return candidate.handler(request, target, context);
    if (!allowed_methods.empty()) allowed_methods += ", ";
    allowed_methods += std::string(http::to_string(candidate.method));
  }
  if (allowed_methods.empty()) return error_response(http::status::not_found, "Not found");
  Response response = error_response(http::status::method_not_allowed, "Method not allowed");
  response.set(http::field::allow, allowed_methods + ", OPTIONS");
  return response;
}

// Vary is set even when the origin is not allowed, so a cache does not hand one origin's answer to
// another. The header names the single matching origin, never a wildcard.
void add_cors(Response& response, const Request& request, const Context& context) {
  response.set(http::field::vary, "Origin");
  if (origin_allowed(request, context)) {
    response.set(http::field::access_control_allow_origin, request[http::field::origin]);
  }
}

// The order counts: keep_alive chooses the Connection header by the version set just before, and
// prepare_payload derives the length from the final body. A body changed afterwards would no
// longer fit its header.
Response finished(Response response, const Request& request, const Context& context, bool keep_alive) {
  add_cors(response, request, context);
  response.version(request.version());
  response.keep_alive(keep_alive);
  response.prepare_payload();
  return response;
}

// A failure of the service itself: 503 while the database is away or overloaded (the client
// tries again later and loses nothing), 500 for anything else.
Response failure_response(const std::exception& failure) {
  // The pointer form of dynamic_cast gives null for other exceptions instead of throwing. The
  // cause goes to stderr only; the client gets a fixed text.
  if (dynamic_cast<const StoreUnavailable*>(&failure)) {
    std::cerr << "zembra-service: database unavailable: " << failure.what() << '\n';
    Response response =
        error_response(http::status::service_unavailable, "The database is unavailable; try again shortly");
    response.set(http::field::retry_after, "1");
    return response;
  }
  std::cerr << "zembra-service: internal error: " << failure.what() << '\n';
  return error_response(http::status::internal_server_error, "Internal error");
}

}  // namespace

// The outermost layer for ordinary requests: refusals keep their own status and text, and other
// standard exceptions go through failure_response. Error responses are finished like successes, so
// an allowed page can read them too.
Response handle(const Request& request, Context& context) {
  Response response;
  try {
    response = route(request, context);
  } catch (const ApiError& refusal) {
    response = error_response(refusal.status(), refusal.what());
  } catch (const std::exception& failure) {
    response = failure_response(failure);
  }
  return finished(std::move(response), request, context, request.keep_alive());
}

// Decides from the header whether the body is worth reading. An empty first member means go on,
// with the second as the limit in bytes; a response there is to be sent instead.
BodyAdmission admit_body(const Request& header, Context& context) {
  try {
    const Target target = parse_target(header.target());
    if (!origin_acceptable(header, context)) throw ApiError(http::status::forbidden, "Origin not allowed");
    const auto route = std::find_if(routes.begin(), routes.end(), [&](const Route& candidate) {
      return candidate.method == header.method() && path_matches(candidate, target.path);
    });
    // An unknown path, a wrong method or a preflight is let through with the small limit, because
    // handle produces the proper 404, 405 or 204 later.
    if (route == routes.end()) return {std::nullopt, small_body_limit};
    // Only the throw on failure matters; the account id is dropped. This turns away a large push
    // without a valid token before its body is received.
    if (route->access == Access::token) auth::authenticate(context, header[http::field::authorization]);
    return {std::nullopt, route->body == Body::large ? context.options.body_limit : small_body_limit};
  } catch (const ApiError& refusal) {
    // Keep-alive is off because the body has not been read: on a reused connection its bytes would
    // be taken for the next request.
    return {finished(error_response(refusal.status(), refusal.what()), header, context, false), 0};
  } catch (const std::exception& failure) {
    return {finished(failure_response(failure), header, context, false), 0};
  }
}

// Yields the account id when the upgrade may proceed, or a finished refusal to send in its place.
// Exceptions are handled here because upgrades do not pass through handle.
std::variant<std::string, Response> authorize_live_channel(const Request& request, Context& context) {
  try {
    // Browsers send an upgrade from any page without asking first: the origin rule of HTTP applies.
    if (!origin_acceptable(request, context)) throw ApiError(http::status::forbidden, "Origin not allowed");
    const Target target = parse_target(request.target());
    // The token comes in the query because the browser's WebSocket interface cannot set an
    // Authorization header. A missing one is passed on as an empty view, leaving the decision to
    // authenticate_token.
    const auto token = target.query.find("token");
    return auth::authenticate_token(context, token == target.query.end() ? std::string_view() : token->second);
  } catch (const ApiError& refusal) {
    return finished(error_response(refusal.status(), refusal.what()), request, context, false);
  } catch (const std::exception& failure) {
    return finished(failure_response(failure), request, context, false);
  }
}

}  // namespace zembra::service
