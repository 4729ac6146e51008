#include "http/server/h2.h"

#include <nghttp2/nghttp2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace vorlo::http::server::internal {
namespace {

using Clock = std::chrono::steady_clock;

// Bounds that keep one connection's memory and threads flat whatever the client sends.
constexpr uint32_t kMaxStreams = 100;              // concurrent streams, and handler threads
constexpr int32_t kStreamWindow = 64 * 1024;       // unread request body per stream
constexpr int32_t kConnWindow = 1024 * 1024;       // unread request body per connection
constexpr size_t kOutBuffer = 64 * 1024;           // answer bytes waiting per stream
constexpr int kMaxContinuations = 16;              // CONTINUATION frames per header block
constexpr int kResetBudget = 200;                  // client resets per kResetPeriod
constexpr auto kResetPeriod = std::chrono::seconds(10);
constexpr auto kPollTick = std::chrono::milliseconds(200);
constexpr int kReadsPerTurn = 16;                  // TLS reads before answers are sent
constexpr size_t kOutPending = 64 * 1024;          // framed bytes held while the socket is full
constexpr size_t kWritesPerTurn = 1024 * 1024;     // bytes written before requests are read

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// RFC 9113 §8.2.2: these only mean something on a single HTTP/1.1 connection.
bool ConnectionSpecific(std::string_view lower) {
  return lower == "connection" || lower == "keep-alive" || lower == "proxy-connection" ||
         lower == "transfer-encoding" || lower == "upgrade";
}

struct Conn;

// One stream. The fields below `mu` are shared between the connection thread and the handler
// thread, under Conn::mu.
struct Stream {
  int32_t id = 0;
  Conn* conn = nullptr;
  // Built by the connection thread while the header block arrives.
  std::string method, path, scheme, authority;
  Headers headers;
  size_t header_bytes = 0;
  bool bad = false;
  std::unique_ptr<Request> req;
  Context ctx;
  CancelFunc cancel;
  bool started = false;  // a worker runs or ran the handler

  // Shared.
  std::condition_variable cv;
  std::string in;            // request body bytes not yet read by the handler
  bool in_end = false;       // the client sent END_STREAM
  size_t to_consume = 0;     // bytes read by the handler, to be given back to flow control
  bool closed = false;       // nghttp2 closed the stream (done or reset)
  bool handler_done = false;
  bool ready = false;        // the answer's header may go out
  int status = 0;
  Headers answer;            // the header fields as sent
  bool head = false;
  bool bodyless = false;
  std::string out;           // answer bytes not yet framed
  int64_t content_length = -1;
  // Connection thread only.
  bool submitted = false;
  bool deferred = false;
};

// The handler threads of one connection. A thread whose stream is done takes the next one:
// starting a thread costs more than answering most requests. A few threads start as soon as
// there is work; more only start while queued handlers wait (see Grow), so that quick answers
// need no thread per stream while handlers that block still run side by side.
class Workers {
 public:
  ~Workers() { Join(); }

  // Hands over the tasks gathered during one read, under one lock.
  void Run(std::vector<std::function<void()>>& tasks) {
    if (tasks.empty()) return;
    size_t wake = 0, spawn = 0;
    {
      std::lock_guard lock(mu_);
      auto now = Clock::now();
      for (auto& task : tasks) tasks_.push_back({std::move(task), now});
      wake = std::min(idle_, tasks.size());
      if (tasks_.size() > idle_ && threads_.size() < kEagerThreads) {
        spawn = std::min(tasks_.size() - idle_, kEagerThreads - threads_.size());
      }
    }
    tasks.clear();
    // Woken outside the lock, so that they do not wait at once for the mutex we hold.
    for (size_t i = 0; i < wake; ++i) cv_.notify_one();
    Spawn(spawn);
  }

  // Starts one more thread when the oldest queued task has waited kSpawnDelay and no thread is
  // free for it (the running handlers block); true while tasks wait, so the caller looks again
  // soon.
  bool Grow() {
    bool spawn = false, waiting = false;
    {
      std::lock_guard lock(mu_);
      if (tasks_.empty()) return false;
      waiting = true;
      spawn = tasks_.size() > idle_ && threads_.size() < kMaxThreads &&
              Clock::now() - tasks_.front().queued >= kSpawnDelay;
    }
    if (spawn) Spawn(1);
    return waiting;
  }

  // Runs what is queued to its end, then ends the threads.
  void Join() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
    // Ready for more: a connection that waited on its loop starts threads again.
    std::lock_guard lock(mu_);
    stop_ = false;
  }

 private:
  // Handlers running at once are bounded by the stream limit; a thread just leaving its
  // handler may briefly count as busy, hence the margin.
  static constexpr size_t kMaxThreads = 2 * kMaxStreams;
  static constexpr size_t kEagerThreads = 8;
  static constexpr auto kSpawnDelay = std::chrono::milliseconds(1);

  struct Task {
    std::function<void()> run;
    Clock::time_point queued;
  };

  // Only the connection thread starts threads and joins them.
  void Spawn(size_t n) {
    for (size_t i = 0; i < n; ++i) {
      std::thread t([this] { Loop(); });
      std::lock_guard lock(mu_);
      threads_.push_back(std::move(t));
    }
  }

  void Loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      ++idle_;
      cv_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
      --idle_;
      if (tasks_.empty()) return;
      std::function<void()> task = std::move(tasks_.front().run);
      tasks_.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // the stream it holds goes before the next one starts
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Task> tasks_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;  // threads waiting for a task
  bool stop_ = false;
};

struct Conn {
  const H2Env* env = nullptr;
  nghttp2_session* session = nullptr;
  int wake = -1;
  std::mutex mu;
  std::vector<int32_t> dirty;  // streams whose handler did something (repeats allowed), under mu
  std::vector<int32_t> dirty_work;  // the connection thread's copy, kept for its capacity
  // The connection thread sleeps in poll and must be woken through the eventfd; while it runs
  // it looks at `dirty` before sleeping, and nobody pays for a wake-up.
  std::atomic<bool> asleep = false;
  std::vector<std::function<void()>> starting;  // handlers to hand to the workers
  // Frames taken from nghttp2 and not yet taken by the socket. The connection thread never
  // waits for the socket: a client that does not read leaves them here, and its other streams
  // are still read and served meanwhile.
  std::string out;
  std::optional<Clock::time_point> out_stuck_since;  // when the socket last took nothing
  bool out_more = false;  // the last turn stopped at kWritesPerTurn with more to send
  std::map<int32_t, std::shared_ptr<Stream>> streams;  // connection thread only
  std::vector<std::shared_ptr<Stream>> finished;       // closed streams whose handler runs
  int running = 0;                                     // handlers running, connection thread
  Workers workers;
  bool failed = false;
  int resets = 0;
  int continuations = 0;
  Clock::time_point reset_window = Clock::now();

  void Wake() {
    uint64_t one = 1;
    (void)!::write(wake, &one, sizeof one);
  }
  // Under `lock` (on mu); wakes the connection thread without holding the lock.
  void MarkDirty(std::unique_lock<std::mutex>& lock, int32_t id) {
    dirty.push_back(id);
    if (asleep.load() && asleep.exchange(false)) {
      lock.unlock();
      Wake();
      lock.lock();
    }
  }
  std::shared_ptr<Stream> Find(int32_t id) {
    auto it = streams.find(id);
    return it == streams.end() ? nullptr : it->second;
  }
};

class H2Body : public BodySource {
 public:
  // The stream owns the request and so this body: it outlives it.
  H2Body(Stream* s, Clock::time_point deadline) : s_(s), deadline_(deadline) {}
  size_t Read(std::span<char> buf) override {
    Conn& c = *s_->conn;
    std::unique_lock lock(c.mu);
    for (;;) {
      if (!s_->in.empty()) {
        size_t n = std::min(buf.size(), s_->in.size());
        std::memcpy(buf.data(), s_->in.data(), n);
        s_->in.erase(0, n);
        s_->to_consume += n;
        c.MarkDirty(lock, s_->id);
        return n;
      }
      if (s_->in_end) return 0;
      if (s_->closed || s_->ctx.Done()) throw Error(kErrBodyRead);
      if (s_->cv.wait_until(lock, deadline_) == std::cv_status::timeout && s_->in.empty() &&
          !s_->in_end) {
        throw errors::Detail(Error(kErrBodyRead), "read timeout");
      }
    }
  }

 private:
  Stream* s_;
  Clock::time_point deadline_;
};

class H2Response : public ResponseWriter {
 public:
  H2Response(std::shared_ptr<Stream> s, Clock::time_point deadline)
      : s_(std::move(s)), deadline_(deadline) {}

  Headers& headers() override { return headers_; }
  void WriteHeader(int status) override {
    if (status_ != 0) return;
    if (status < 100 || status > 999) status = 500;
    status_ = status;
    sent_ = headers_;
    if (sent_.Find("Content-Length")) {
      if (auto v = internal::DeclaredLength(sent_)) {
        content_length_ = *v;
      } else {
        sent_.Del("Content-Length");
      }
    }
  }
  bool Write(std::string_view data) override {
    if (status_ == 0) WriteHeader(200);
    if (failed_) return false;
    if (Bodyless()) {
      if (!s_->head && !data.empty()) return false;
      written_ += static_cast<int64_t>(data.size());
      return true;
    }
    if (content_length_ >= 0 && written_ + static_cast<int64_t>(data.size()) > content_length_) {
      return false;
    }
    written_ += static_cast<int64_t>(data.size());
    Conn& c = *s_->conn;
    std::unique_lock lock(c.mu);
    while (!data.empty()) {
      if (s_->closed) return Fail();
      if (s_->out.size() >= kOutBuffer) {
        // The buffer is full: the header goes out now and the client's flow control paces us.
        if (!s_->ready) Publish(false);
        c.MarkDirty(lock, s_->id);
        if (s_->closed) return Fail();
        if (s_->out.size() < kOutBuffer) continue;  // drained while the lock was let go
        if (s_->cv.wait_until(lock, deadline_) == std::cv_status::timeout &&
            s_->out.size() >= kOutBuffer) {
          return Fail();
        }
        continue;
      }
      size_t n = std::min(data.size(), kOutBuffer - s_->out.size());
      s_->out.append(data.substr(0, n));
      data.remove_prefix(n);
      if (s_->ready) c.MarkDirty(lock, s_->id);
    }
    return true;
  }
  bool Flush() override {
    if (status_ == 0) WriteHeader(200);
    if (failed_) return false;
    Conn& c = *s_->conn;
    std::unique_lock lock(c.mu);
    if (!s_->ready) Publish(false);
    c.MarkDirty(lock, s_->id);
    while (!s_->out.empty()) {
      if (s_->closed) return Fail();
      if (s_->cv.wait_until(lock, deadline_) == std::cv_status::timeout && !s_->out.empty()) {
        return Fail();
      }
    }
    return !s_->closed || Fail();
  }
  int status() const override { return status_; }
  int64_t bytes_written() const override { return written_; }
  void SetWriteDeadline(std::optional<Clock::time_point> deadline) override {
    deadline_ = deadline ? *deadline : Clock::time_point::max();
  }

  // After the handler returned: the rest goes out and the stream ends.
  void Finish() {
    if (status_ == 0) WriteHeader(200);
    Conn& c = *s_->conn;
    std::unique_lock lock(c.mu);
    if (!s_->ready) Publish(true);
    s_->handler_done = true;
    c.MarkDirty(lock, s_->id);
  }

 private:
  bool Bodyless() const {
    return s_->head || status_ == 204 || status_ == 304 || (status_ >= 100 && status_ < 200);
  }
  bool Fail() {
    failed_ = true;
    return false;
  }
  // Fixes the header fields; under the connection mutex.
  void Publish(bool final) {
    Headers h;
    for (const auto& [k, v] : sent_) {
      std::string name = Lower(k);
      if (ConnectionSpecific(name) || name.empty() || name.find_first_of("\r\n:") != std::string::npos) continue;
      std::string value;
      for (char ch : v) value.push_back(ch == '\r' || ch == '\n' ? ' ' : ch);
      h.Add(name, value);
    }
    if (status_ == 204 || status_ < 200) {
      h.Del("content-length");
    } else if (status_ != 304 && content_length_ < 0 && final && (!s_->head || written_ > 0)) {
      h.Set("content-length", std::to_string(written_));
    }
    if (!h.Has("date")) h.Set("date", CurrentDate(*s_->conn->env->opt));
    s_->answer = std::move(h);
    s_->status = status_;
    s_->bodyless = Bodyless();
    s_->ready = true;
  }

  std::shared_ptr<Stream> s_;
  Clock::time_point deadline_;
  Headers headers_;
  Headers sent_;
  int status_ = 0;
  int64_t content_length_ = -1;
  int64_t written_ = 0;
  bool failed_ = false;
};

Conn& Of(void* user) { return *static_cast<Conn*>(user); }

ssize_t ReadAnswer(nghttp2_session*, int32_t, uint8_t* buf, size_t length, uint32_t* flags,
                   nghttp2_data_source* source, void*) {
  auto* s = static_cast<Stream*>(source->ptr);
  Conn& c = *s->conn;
  std::lock_guard lock(c.mu);
  size_t n = std::min(length, s->out.size());
  std::memcpy(buf, s->out.data(), n);
  s->out.erase(0, n);
  if (n > 0) s->cv.notify_all();
  if (s->out.empty() && s->handler_done) {
    *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }
  if (n == 0) {
    s->deferred = true;
    return NGHTTP2_ERR_DEFERRED;
  }
  return static_cast<ssize_t>(n);
}

// `whole`: the handler is done and the answer has no body, so nothing follows the header.
void Submit(Conn& c, Stream& s, bool whole) {
  std::vector<std::string> storage;
  std::vector<nghttp2_nv> nv;
  std::string status = std::to_string(s.status);
  auto add = [&](const std::string& k, const std::string& v) {
    nv.push_back({reinterpret_cast<uint8_t*>(const_cast<char*>(k.data())),
                  reinterpret_cast<uint8_t*>(const_cast<char*>(v.data())), k.size(), v.size(),
                  NGHTTP2_NV_FLAG_NONE});
  };
  static const std::string kStatus = ":status";
  add(kStatus, status);
  for (const auto& [k, v] : s.answer) add(k, v);
  if (whole) {
    nghttp2_submit_response(c.session, s.id, nv.data(), nv.size(), nullptr);
    return;
  }
  nghttp2_data_provider provider{};
  provider.source.ptr = &s;
  provider.read_callback = ReadAnswer;
  nghttp2_submit_response(c.session, s.id, nv.data(), nv.size(), &provider);
}

void StartHandler(Conn& c, const std::shared_ptr<Stream>& s) {
  const H2Env& env = *c.env;
  if (s->bad || c.running >= static_cast<int>(kMaxStreams) || env.stopping()) {
    nghttp2_submit_rst_stream(c.session, NGHTTP2_FLAG_NONE, s->id,
                              s->bad ? NGHTTP2_PROTOCOL_ERROR : NGHTTP2_REFUSED_STREAM);
    return;
  }
  std::string target = s->path;
  if (s->method == "CONNECT" || target.empty() || target[0] != '/') {
    nghttp2_submit_rst_stream(c.session, NGHTTP2_FLAG_NONE, s->id, NGHTTP2_PROTOCOL_ERROR);
    return;
  }
  try {
    if (!s->authority.empty() && !s->headers.Has("Host")) s->headers.Set("Host", s->authority);
    s->req = std::make_unique<Request>(s->method, std::move(target), 20, std::move(s->headers));
  } catch (const Error&) {
    nghttp2_submit_rst_stream(c.session, NGHTTP2_FLAG_NONE, s->id, NGHTTP2_PROTOCOL_ERROR);
    return;
  }
  Request& req = *s->req;
  s->head = s->method == "HEAD";
  req.set_remote_address(env.remote);
  req.set_listener_tag(env.opt->listener_tag);
  req.set_tls(true);
  auto start = Clock::now();
  bool has_body;
  {
    std::lock_guard lock(c.mu);
    has_body = !s->in_end;
  }
  if (has_body) {
    std::optional<int64_t> declared = DeclaredLength(req.headers());
    req.set_body(std::make_unique<H2Body>(s.get(), start + env.opt->read_timeout), declared);
  }
  auto [ctx, cancel] = env.conn_ctx.WithCancel();
  s->ctx = ctx;
  s->cancel = cancel;
  ++c.running;
  if (c.running == 1) env.set_busy(true);
  s->started = true;
  c.starting.push_back([s, start, &env] {
    H2Response w(s, start + env.opt->write_timeout);
    env.run(s->ctx, *s->req, w);
    w.Finish();
  });
}

int OnBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* user) {
  Conn& c = Of(user);
  if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
  auto s = std::make_shared<Stream>();
  s->id = frame->hd.stream_id;
  s->conn = &c;
  c.streams[s->id] = s;
  return 0;
}

int OnHeader(nghttp2_session* session, const nghttp2_frame* frame, const uint8_t* name,
             size_t namelen, const uint8_t* value, size_t valuelen, uint8_t, void* user) {
  Conn& c = Of(user);
  auto s = c.Find(frame->hd.stream_id);
  if (!s) return 0;
  s->header_bytes += namelen + valuelen + 32;
  if (s->header_bytes > c.env->opt->max_header_bytes) {
    nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, s->id, NGHTTP2_ENHANCE_YOUR_CALM);
    return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
  }
  if (frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;  // trailers are dropped
  std::string_view n(reinterpret_cast<const char*>(name), namelen);
  std::string_view v(reinterpret_cast<const char*>(value), valuelen);
  if (n == ":method") s->method = v;
  else if (n == ":path") s->path = v;
  else if (n == ":scheme") s->scheme = v;
  else if (n == ":authority") s->authority = v;
  else if (!n.empty() && n[0] == ':') s->bad = true;
  else s->headers.Add(n, v);
  return 0;
}

int OnBeginFrame(nghttp2_session*, const nghttp2_frame_hd* hd, void* user) {
  Conn& c = Of(user);
  if (hd->type == NGHTTP2_HEADERS) c.continuations = 0;
  // nghttp2 of this vintage lets a header block run on for ever in empty CONTINUATION frames.
  if (hd->type == NGHTTP2_CONTINUATION && ++c.continuations > kMaxContinuations) {
    c.failed = true;
    return NGHTTP2_ERR_CALLBACK_FAILURE;
  }
  return 0;
}

int OnFrameRecv(nghttp2_session* session, const nghttp2_frame* frame, void* user) {
  Conn& c = Of(user);
  if (frame->hd.type == NGHTTP2_RST_STREAM) {
    // Opening and resetting streams costs us far more than it costs the client.
    auto now = Clock::now();
    if (now - c.reset_window > kResetPeriod) {
      c.reset_window = now;
      c.resets = 0;
    }
    if (++c.resets > kResetBudget) {
      nghttp2_session_terminate_session(session, NGHTTP2_ENHANCE_YOUR_CALM);
    }
    return 0;
  }
  if (frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) return 0;
  auto s = c.Find(frame->hd.stream_id);
  if (!s) return 0;
  if (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) {
    std::lock_guard lock(c.mu);
    s->in_end = true;
    s->cv.notify_all();
  }
  if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
    StartHandler(c, s);
  }
  return 0;
}

int OnData(nghttp2_session* session, uint8_t, int32_t id, const uint8_t* data, size_t len,
           void* user) {
  Conn& c = Of(user);
  auto s = c.Find(id);
  std::lock_guard lock(c.mu);
  if (!s || s->handler_done || !s->started) {
    nghttp2_session_consume(session, id, len);  // nobody will read it
    return 0;
  }
  s->in.append(reinterpret_cast<const char*>(data), len);
  s->cv.notify_all();
  return 0;
}

int OnStreamClose(nghttp2_session*, int32_t id, uint32_t, void* user) {
  Conn& c = Of(user);
  auto s = c.Find(id);
  if (!s) return 0;
  c.streams.erase(id);
  bool handler_done;
  {
    std::lock_guard lock(c.mu);
    s->closed = true;
    s->cv.notify_all();
    handler_done = s->handler_done;
  }
  if (!s->started) return 0;
  s->cancel();  // when reset by the client while the handler runs, the handler learns it
  if (handler_done) {
    // Its slot is free at once: a client that opens the next stream as this one ends is not
    // refused.
    if (--c.running == 0) c.env->set_busy(false);
  } else {
    c.finished.push_back(s);
  }
  return 0;
}

// Sends what nghttp2 has queued, frames gathered into few TLS records, as far as the socket
// takes them without waiting; false when the connection failed or the socket took nothing for
// the write timeout. At most kWritesPerTurn bytes go out per call, so that a stream that keeps
// answering does not hold back the reading of new requests.
bool Send(Conn& c) {
  size_t written = 0;
  c.out_more = false;
  for (;;) {
    // Frames are taken only while few wait, so a client that stops reading keeps our memory
    // flat: nghttp2 keeps the rest, and the handlers wait for room in their streams.
    while (c.out.size() < kOutPending) {
      const uint8_t* data = nullptr;
      ssize_t n = nghttp2_session_mem_send(c.session, &data);
      if (n < 0) return false;
      if (n == 0) break;
      c.out.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
    }
    if (c.out.empty()) {
      c.out_stuck_since.reset();
      return true;
    }
    IoResult r = c.env->io->WriteSome(c.out.data(), c.out.size());
    if (r.status != IoStatus::kOk) return false;
    if (r.n == 0) {
      auto now = Clock::now();
      if (!c.out_stuck_since) c.out_stuck_since = now;
      return now - *c.out_stuck_since < c.env->opt->write_timeout;
    }
    c.out_stuck_since.reset();
    c.out.erase(0, r.n);
    written += r.n;
    if (written >= kWritesPerTurn) {
      c.out_more = true;
      return true;
    }
  }
}

// What is left to send at the end, waiting for the socket up to the write timeout.
void SendRest(Conn& c) {
  for (;;) {
    if (!Send(c)) return;
    if (c.out_more) continue;
    if (c.out.empty()) return;  // nghttp2 has nothing more either
    if (!WaitFd(c.env->io->fd(), POLLOUT, Clock::now() + c.env->opt->write_timeout)) return;
  }
}

// Acts on what handler threads did since the last turn.
void Service(Conn& c) {
  struct Step {
    Stream* s;
    bool submit, resume;
    size_t consume;
    bool whole;
  };
  std::vector<Step> steps;
  std::vector<char> done(c.finished.size());
  {
    // One lock for all: the handler threads wait for it less often.
    std::lock_guard lock(c.mu);
    c.dirty_work.swap(c.dirty);
    for (int32_t id : c.dirty_work) {
      auto it = c.streams.find(id);
      if (it == c.streams.end()) continue;
      Stream* s = it->second.get();
      Step step{s, s->ready && !s->submitted, false, s->to_consume, s->bodyless && s->handler_done};
      step.resume = s->submitted && s->deferred && (!s->out.empty() || s->handler_done);
      if (step.resume) s->deferred = false;
      if (step.submit) s->submitted = true;  // a repeated id submits once
      s->to_consume = 0;
      if (s->handler_done) {  // a body the handler left unread is given back too
        step.consume += s->in.size();
        s->in.clear();
      }
      if (step.submit || step.resume || step.consume > 0) steps.push_back(step);
    }
    for (size_t i = 0; i < c.finished.size(); ++i) done[i] = c.finished[i]->handler_done;
  }
  c.dirty_work.clear();
  for (const Step& step : steps) {
    if (step.submit) Submit(c, *step.s, step.whole);
    if (step.resume) nghttp2_session_resume_data(c.session, step.s->id);
    if (step.consume > 0) nghttp2_session_consume(c.session, step.s->id, step.consume);
  }
  // Closed streams are let go once their handler returned.
  size_t i = 0;
  for (auto it = c.finished.begin(); it != c.finished.end(); ++i) {
    if (done[i]) {
      (*it)->cancel();
      if (--c.running == 0) c.env->set_busy(false);
      it = c.finished.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

struct H2Session::State {
  Conn c;
  bool goaway = false;
  bool ok = true;
  Clock::time_point idle_since = Clock::now();
};

H2Session::H2Session(const H2Env& env) : st_(std::make_unique<State>()) {
  Conn& c = st_->c;
  c.env = &env;
  c.wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (c.wake < 0) {
    st_->ok = false;
    return;
  }

  nghttp2_session_callbacks* cbs = nullptr;
  nghttp2_session_callbacks_new(&cbs);
  nghttp2_session_callbacks_set_on_begin_headers_callback(cbs, OnBeginHeaders);
  nghttp2_session_callbacks_set_on_header_callback(cbs, OnHeader);
  nghttp2_session_callbacks_set_on_begin_frame_callback(cbs, OnBeginFrame);
  nghttp2_session_callbacks_set_on_frame_recv_callback(cbs, OnFrameRecv);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cbs, OnData);
  nghttp2_session_callbacks_set_on_stream_close_callback(cbs, OnStreamClose);
  nghttp2_option* option = nullptr;
  nghttp2_option_new(&option);
  nghttp2_option_set_no_auto_window_update(option, 1);
  nghttp2_option_set_max_deflate_dynamic_table_size(option, 4096);
  nghttp2_option_set_max_settings(option, 32);
  nghttp2_session_server_new2(&c.session, cbs, &c, option);
  nghttp2_option_del(option);
  nghttp2_session_callbacks_del(cbs);

  nghttp2_settings_entry settings[] = {
      {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, kMaxStreams},
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, static_cast<uint32_t>(kStreamWindow)},
      {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<uint32_t>(env.opt->max_header_bytes)},
      {NGHTTP2_SETTINGS_HEADER_TABLE_SIZE, 4096},
  };
  nghttp2_submit_settings(c.session, NGHTTP2_FLAG_NONE, settings, std::size(settings));
  nghttp2_session_set_local_window_size(c.session, NGHTTP2_FLAG_NONE, 0, kConnWindow);
  st_->ok = Send(c);
}

H2Session::~H2Session() {
  Conn& c = st_->c;
  if (c.wake < 0) return;
  SendRest(c);
  // The connection is over: every handler still running learns it and is awaited.
  std::vector<std::shared_ptr<Stream>> all = c.finished;
  for (auto& [id, s] : c.streams) {
    if (s->started) all.push_back(s);
  }
  {
    std::lock_guard lock(c.mu);
    for (auto& s : all) {
      s->closed = true;
      s->cv.notify_all();
    }
  }
  for (auto& s : all) s->cancel();
  c.workers.Join();
  if (!all.empty()) c.env->set_busy(false);
  nghttp2_session_del(c.session);
  ::close(c.wake);
}

SteadyTime H2Session::IdleDeadline() const {
  return st_->idle_since + st_->c.env->opt->idle_timeout;
}

H2Session::Turn H2Session::Serve(bool park_when_idle) {
  Conn& c = st_->c;
  const H2Env& env = *c.env;
  bool& goaway = st_->goaway;
  auto& idle_since = st_->idle_since;
  int fd = env.io->fd();
  char buf[16384];
  bool idle_wait = false;  // the last wait found nothing with nothing to do
  while (st_->ok && !c.failed) {
    if (!goaway && env.stopping()) {
      goaway = true;
      nghttp2_submit_goaway(c.session, NGHTTP2_FLAG_NONE,
                            nghttp2_session_get_last_proc_stream_id(c.session), NGHTTP2_NO_ERROR,
                            nullptr, 0);
    }
    Service(c);
    if (!Send(c)) break;
    bool busy = c.running > 0 || !c.streams.empty();
    if (busy) idle_since = Clock::now();
    if (!nghttp2_session_want_read(c.session) && !nghttp2_session_want_write(c.session) && !busy) break;
    if (goaway && !busy) break;
    if (!busy && Clock::now() - idle_since > env.opt->idle_timeout) break;
    if (env.conn_ctx.Done() && !busy) break;

    // Reads what the TLS layer has now, without waiting; a client that keeps sending is
    // broken off now and then so that answers go out.
    bool eof = false, more = false, got = false;
    for (int reads = 0;; ++reads) {
      if (reads == kReadsPerTurn) {
        more = true;
        break;
      }
      IoResult r = env.io->Read(buf, sizeof buf, Clock::now() - std::chrono::seconds(1));
      if (r.status == IoStatus::kTimeout) break;
      if (r.status != IoStatus::kOk) {
        eof = true;
        break;
      }
      got = true;
      if (nghttp2_session_mem_recv(c.session, reinterpret_cast<const uint8_t*>(buf), r.n) < 0) {
        eof = true;
        break;
      }
      c.workers.Run(c.starting);
    }
    c.workers.Run(c.starting);
    if (eof) break;
    Service(c);
    if (!Send(c)) break;
    // Handlers waiting for a thread are looked at again soon.
    bool queued = c.workers.Grow();
    if (more || c.out_more) continue;  // the TLS layer may hold data that poll cannot see
    // Quiet for a whole tick with nothing running, queued or unsent: the connection waits for
    // its client's next frame on the event loop, holding no thread.
    bool quiet = c.running == 0 && c.streams.empty() && c.finished.empty() && c.out.empty() &&
                 !queued && !got && !nghttp2_session_want_write(c.session);
    if (park_when_idle && quiet && idle_wait) {
      c.workers.Join();
      std::string().swap(c.out);
      return Turn::kIdle;
    }
    c.asleep.store(true);
    {
      std::lock_guard lock(c.mu);
      if (!c.dirty.empty()) {
        c.asleep.store(false);
        continue;
      }
    }
    // While frames wait for the socket, its room to write wakes us too.
    short events = c.out.empty() ? POLLIN : static_cast<short>(POLLIN | POLLOUT);
    pollfd pf[2] = {{fd, events, 0}, {c.wake, POLLIN, 0}};
    int n = ::poll(pf, 2, queued ? 1 : static_cast<int>(kPollTick.count()));
    idle_wait = n == 0 && quiet;
    c.asleep.store(false);
    if (pf[1].revents & POLLIN) {
      uint64_t v;
      (void)!::read(c.wake, &v, sizeof v);
    }
  }
  return Turn::kDone;
}

void ServeH2(const H2Env& env) {
  H2Session session(env);
  session.Serve(/*park_when_idle=*/false);
}

}  // namespace vorlo::http::server::internal
