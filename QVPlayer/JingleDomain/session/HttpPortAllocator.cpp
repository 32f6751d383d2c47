/*
 * Fetches relay credentials over libcurl on a worker thread and hands them to the signalling
 * thread as a posted message. RequestRelay starts the worker, Run tries the hosts in order, Fetch
 * does one GET, ParseAnswer checks the body, and OnMessage emits the signal. The atomic cancel
 * flag is the one mutable member both threads touch; the request is copied into the worker and the
 * settings are const. When no host gives a sound answer nothing is posted, so listeners get no
 * failure notice.
 */
#include "QVPlayer/JingleDomain/session/HttpPortAllocator.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <sstream>
#include <utility>

#include "base/LogMessage.h"
#include "base/MessageData.h"
#include "base/Thread.h"

namespace cricket {

namespace {

constexpr size_t kMaxCredentialBytes = 256;

// What the two libcurl callbacks share with Fetch during one GET. It lives on Fetch's stack, which
// works because curl_easy_perform returns only when the transfer is over.
struct Transfer {
  std::string body;
  bool too_long = false;
  const std::atomic<bool>* cancel = nullptr;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  // Checked before appending, so the body never grows past the limit: with 4000 bytes held, a
  // chunk of 96 fits exactly and one of 97 ends the transfer.
  if (transfer->body.size() + length > HttpPortAllocator::kMaxBodyBytes) {
    transfer->too_long = true;
    return 0;  // ends the transfer
  }
  transfer->body.append(data, length);
  return length;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero return makes libcurl abort the transfer, which Fetch then reports as a plain
  // failure and not as refused TLS.
  return static_cast<Transfer*>(user)->cancel->load() ? 1 : 0;
}

// Accepts numeric IPv4 or IPv6 text only; a host name fails. Sixteen bytes hold the larger of the
// two binary forms.
bool IsAddress(const std::string& text) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

bool ReadPort(const std::string& text, int* port) {
  // Five digits at most keep the value below 100000, so the int cannot overflow; "70000" gets
  // through the loop and fails the range check below.
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  *port = value;
  return true;
}

bool IsCredential(const std::string& text) {
  if (text.empty() || text.size() > kMaxCredentialBytes) return false;
  for (unsigned char c : text) {
    // Printable ASCII without the space, so line breaks, tabs and bytes of non-ASCII text are all
    // refused.
    if (c < 0x21 || c > 0x7e) return false;
  }
  return true;
}

// Host names of the jingle-info answer were checked there; a header value
// must not carry a line break all the same.
bool IsHeaderValue(const std::string& text) {
  // The unsigned type matters: as negative chars, bytes above 0x7f would compare below 0x20 and be
  // refused. They pass here, as does an empty string.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

HttpPortAllocator::HttpPortAllocator(talk_base::Thread* signaling_thread, const Settings& settings)
    : signaling_thread_(signaling_thread), settings_(settings) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

HttpPortAllocator::~HttpPortAllocator() {
  // Joining first means the worker can post nothing more; the Clear then removes what it had
  // already posted, which would otherwise reach a destroyed handler.
  Cancel();
  signaling_thread_->Clear(this);
}

void HttpPortAllocator::Cancel() {
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
  // Lowered only after the join: sooner, the old worker might miss the request to stop; if left
  // raised, the next worker would quit at its first check. The caller blocks in the join until the
  // worker has ended.
  cancel_ = false;
}

void HttpPortAllocator::RequestRelay(const std::vector<std::string>& hosts,
                                     const std::string& token, const std::string& session_id) {
  // Cancel comes before Clear because the old worker may still post an answer until it is joined.
  // Both come before the argument checks, so a call with no hosts or an unfit header value still
  // drops the earlier request.
  Cancel();
  signaling_thread_->Clear(this, kMsgRelay);
  if (hosts.empty() || !IsHeaderValue(token) || !IsHeaderValue(session_id)) return;
  Request request{hosts, token, session_id};
  // The lambda owns a copy of the request, since the caller's arguments may be gone before the
  // worker ends. The captured `this` stays valid because the destructor joins the thread.
  worker_ = std::thread([this, request] { Run(request); });
}

void HttpPortAllocator::Run(const Request& request) {
  for (const std::string& host : request.hosts) {
    if (cancel_) return;
    std::string body;
    bool tls_refused = false;
    bool fetched = Fetch("https://" + host + kPath, request, &body, &tls_refused);
    // A cancelled request does not go on to a second attempt. After any other kind of failure the
    // loop moves to the next host.
    if (!fetched && tls_refused && !cancel_) {
      LOG(LS_WARNING) << "HttpPortAllocator: " << host << " takes no TLS; asking over HTTP";
      fetched = Fetch("http://" + host + kPath, request, &body, &tls_refused);
    }
    RelayServer relay;
    if (fetched && ParseAnswer(body, &relay)) {
      // The message carries its own copy of the relay, which OnMessage frees. The first sound
      // answer ends the search.
      signaling_thread_->Post(this, kMsgRelay,
                              new talk_base::ScopedMessageData<RelayServer>(new RelayServer(relay)));
      return;
    }
    LOG(LS_WARNING) << "HttpPortAllocator: no relay from " << host;
  }
}

bool HttpPortAllocator::Fetch(const std::string& url, const Request& request, std::string* body,
                              bool* tls_refused) {
  *tls_refused = false;
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  Transfer transfer;
  transfer.cancel = &cancel_;
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, ("X-Talk-Google-Relay-Auth: " + request.token).c_str());
  headers = curl_slist_append(headers, ("X-Google-Relay-Auth: " + request.token).c_str());
  headers = curl_slist_append(headers, ("X-Session-Id: " + request.session_id).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, settings_.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are not followed, so a 3xx answer fails the status check below.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings_.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, settings_.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, settings_.timeout_ms);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, settings_.timeout_ms);
  // Keeps libcurl from using signals for its time-outs, as this runs on a thread other than the
  // main one.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  // libcurl calls the progress function only when this option is off; without it a cancel would
  // have to wait for the transfer to end.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // libcurl does not copy the header list, so it is freed only after the transfer has run.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  // A refused connection, or a peer that answers the handshake with
  // something other than TLS; a certificate that fails is not this.
  *tls_refused = result == CURLE_COULDNT_CONNECT || result == CURLE_SSL_CONNECT_ERROR;
  if (result != CURLE_OK || status != 200 || transfer.too_long) return false;
  *body = std::move(transfer.body);
  return true;
}

bool HttpPortAllocator::ParseAnswer(const std::string& body, RelayServer* relay) {
  if (body.size() > kMaxBodyBytes) return false;
  RelayServer answer;
  std::istringstream lines(body);
  std::string line;
  while (std::getline(lines, line)) {
    // getline removes the "\n" only; a "\r" left from a CRLF line end would make the address and
    // port checks fail.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Splits at the first "=", so "password=a=b" gives the value "a=b". Lines without "=" and
    // unknown keys are skipped, and a repeated key overwrites the earlier value.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "relay.ip") {
      answer.ip = value;
    } else if (key == "relay.udp_port") {
      if (!ReadPort(value, &answer.port)) return false;
    } else if (key == "username") {
      answer.username = value;
    } else if (key == "password") {
      answer.password = value;
    }
  }
  // Missing fields are caught here, whatever the order of the lines. ReadPort never yields 0, so a
  // port of 0 can only be one that was not read. `*relay` is written only once everything has
  // passed.
  if (!IsAddress(answer.ip) || answer.port == 0 || !IsCredential(answer.username) ||
      !IsCredential(answer.password)) {
    return false;
  }
  *relay = answer;
  return true;
}

void HttpPortAllocator::OnMessage(talk_base::Message* msg) {
  // Takes ownership before the id is looked at, so the data is freed on the early return too.
  std::unique_ptr<talk_base::MessageData> data(msg->pdata);
  if (msg->message_id != kMsgRelay) return;
  auto* relay = static_cast<talk_base::ScopedMessageData<RelayServer>*>(data.get());
  SignalRelay(*relay->data());
}

}  // namespace cricket
