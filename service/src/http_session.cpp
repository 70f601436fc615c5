#include "http_session.hpp"

#include "http_util.hpp"
#include "request_log.hpp"
#include "router.hpp"
#include "websocket_session.hpp"

namespace zembra::service {
namespace {

constexpr auto read_timeout = std::chrono::seconds(30);
constexpr auto write_timeout = std::chrono::seconds(60);
constexpr auto release_write_timeout = std::chrono::minutes(15);

// A request the parser refused, answered before the connection closes.
std::optional<Response> refusal_for(const error_code& error) {
  if (error == http::error::body_limit) return error_response(http::status::payload_too_large, "Body too large");
  if (error == http::error::header_limit) {
    return error_response(http::status::request_header_fields_too_large, "Headers too large");
  }
  if (error.category() == http::make_error_code(http::error::bad_method).category()) {
    return error_response(http::status::bad_request, "Malformed HTTP request");
  }
  return std::nullopt;
}

Response closing(Response response) {
  response.keep_alive(false);
  response.prepare_payload();
  return response;
}

// Compared undecoded: a target that only matches once decoded is routed normally (and refused).
bool is_live_channel_upgrade(const Request& request) {
  const std::string_view target = request.target();
  return websocket::is_upgrade(request) && target.substr(0, target.find('?')) == live_channel_path;
}

}  // namespace

HttpSession::HttpSession(tcp::socket&& socket, Context& context, NoticeHub& hub, Workers workers,
                         ConnectionLimits& limits, std::shared_ptr<ConnectionLimits::Slot> slot)
    : stream_(std::move(socket)),
      context_(context),
      hub_(hub),
      workers_(std::move(workers)),
      limits_(limits),
      slot_(std::move(slot)) {}

HttpSession::~HttpSession() {
  limits_.became_busy(this);
  release_body();
}

void HttpSession::run() {
  net::dispatch(stream_.get_executor(), beast::bind_front_handler(&HttpSession::do_read, shared_from_this()));
}

void HttpSession::close_idle() {
  // Chosen while idle, but a request may have arrived before this runs: its answer is not cut off.
  net::post(stream_.get_executor(), [self = shared_from_this()] {
    if (self->waiting_for_request_) self->stream_.close();
  });
}

void HttpSession::do_read() {
  release_body();
  parser_.emplace();
  parser_->body_limit(context_.options.body_limit);  // the largest any route takes; narrowed per route below
  stream_.expires_after(read_timeout);
  waiting_for_request_ = true;
  limits_.became_idle(shared_from_this(), slot_->address());
  http::async_read_header(stream_, buffer_, *parser_,
                          beast::bind_front_handler(&HttpSession::on_header, shared_from_this()));
}

void HttpSession::on_header(error_code error, std::size_t) {
  waiting_for_request_ = false;
  limits_.became_busy(this);
  started_ = std::chrono::steady_clock::now();
  if (answer_read_failure(error)) return;
  if (parser_->is_done()) return on_read({}, 0);
  // The token and origin are checked before a byte of the body is read, so an unauthenticated
  // client cannot make the service hold its body.
  net::post(workers_, [self = shared_from_this()] {
    BodyAdmission admission = admit_body(self->parser_->get(), self->context_);
    net::post(self->stream_.get_executor(), [self, admission = std::move(admission)]() mutable {
      self->on_body_admission(std::move(admission.refusal), admission.body_limit);
    });
  });
}

void HttpSession::on_body_admission(std::optional<Response> refusal, std::size_t body_limit) {
  const Request& request = parser_->get();
  if (refusal) return do_write(std::move(*refusal), request.method_string(), request.target());
  const std::size_t expected = parser_->content_length().value_or(body_limit);
  if (expected > body_limit) {
    return do_write(closing(error_response(http::status::payload_too_large, "Body too large")), request.method_string(),
                    request.target());
  }
  if (!limits_.reserve_body(expected)) {
    Response busy = error_response(http::status::service_unavailable, "The service is busy; try again shortly");
    busy.set(http::field::retry_after, "1");
    return do_write(closing(std::move(busy)), request.method_string(), request.target());
  }
  body_reserved_ = expected;
  parser_->body_limit(body_limit);
  http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&HttpSession::on_read, shared_from_this()));
}

void HttpSession::on_read(error_code error, std::size_t) {
  if (answer_read_failure(error)) return;
  // Handling may wait for the store or hash a password: it runs on the worker pool, so the
  // network threads keep reading, writing and delivering notices meanwhile.
  net::post(workers_, beast::bind_front_handler(&HttpSession::handle_request, shared_from_this()));
}

bool HttpSession::answer_read_failure(const error_code& error) {
  if (!error) return false;
  if (error == http::error::end_of_stream) {
    do_close();
  } else if (auto refusal = refusal_for(error)) {
    do_write(closing(std::move(*refusal)), "-", "-");
  }
  return true;  // otherwise timed out, reset or closed as idle: nothing to answer
}

void HttpSession::handle_request() {
  const Request& request = parser_->get();
  auto self = shared_from_this();
  if (is_live_channel_upgrade(request)) {
    // Counted before the token check, so a reconnect flood costs no more than reading headers.
    if (const auto wait_ms = context_.live_channel_opens.take(slot_->address(), context_.now_ms()); wait_ms > 0) {
      Response refusal =
          error_response(http::status::too_many_requests, "Too many live connections; try again shortly");
      refusal.set(http::field::retry_after, std::to_string((wait_ms + 999) / 1000));
      net::post(stream_.get_executor(), [self, refusal = closing(std::move(refusal))]() mutable {
        const Request& answered = self->parser_->get();
        self->do_write(std::move(refusal), answered.method_string(), answered.target());
      });
      return;
    }
    net::post(stream_.get_executor(), [self, authorization = authorize_live_channel(request, context_)]() mutable {
      self->on_authorized(std::move(authorization));
    });
    return;
  }
  if (auto release = updates::release_file(request, context_.options.releases)) {
    net::post(stream_.get_executor(),
              [self, release = std::move(*release)]() mutable { self->do_write_file(std::move(release)); });
    return;
  }
  net::post(stream_.get_executor(), [self, response = handle(request, context_)]() mutable {
    const Request& answered = self->parser_->get();
    self->do_write(std::move(response), answered.method_string(), answered.target());
  });
}

void HttpSession::on_authorized(std::variant<std::string, Response> authorization) {
  Request request = parser_->release();
  if (auto* refusal = std::get_if<Response>(&authorization)) {
    return do_write(std::move(*refusal), request.method_string(), request.target());
  }
  log_request(request.method_string(), request.target(), 101, std::chrono::steady_clock::now() - started_);
  beast::get_lowest_layer(stream_).expires_never();
  std::make_shared<WebsocketSession>(stream_.release_socket(), hub_, std::get<std::string>(authorization), slot_)
      ->run(std::move(request));
}

void HttpSession::do_write(Response response, std::string_view method, std::string_view target) {
  log_request(method, target, response.result_int(), std::chrono::steady_clock::now() - started_);
  response_ = std::make_shared<Response>(std::move(response));
  const bool keep_alive = response_->keep_alive();
  stream_.expires_after(write_timeout);  // the read's deadline may have passed while the request was handled
  http::async_write(stream_, *response_,
                    beast::bind_front_handler(&HttpSession::on_write, shared_from_this(), keep_alive));
}

// An installer is streamed from its file, however large; a slow client gets minutes for
// it, a stalled one is still cut off.
void HttpSession::do_write_file(updates::FileResponse response) {
  const Request& request = parser_->get();
  log_request(request.method_string(), request.target(), response.result_int(),
              std::chrono::steady_clock::now() - started_);
  file_response_ = std::make_shared<updates::FileResponse>(std::move(response));
  const bool keep_alive = file_response_->keep_alive();
  stream_.expires_after(release_write_timeout);
  http::async_write(stream_, *file_response_,
                    beast::bind_front_handler(&HttpSession::on_write, shared_from_this(), keep_alive));
}

void HttpSession::on_write(bool keep_alive, error_code error, std::size_t) {
  response_.reset();
  file_response_.reset();
  if (error) return;
  if (!keep_alive) return do_close();
  do_read();
}

void HttpSession::do_close() {
  error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

void HttpSession::release_body() {
  limits_.release_body(body_reserved_);
  body_reserved_ = 0;
}

}  // namespace zembra::service
