/*
 * Sends projector commands over TCP and turns each answer into a bool plus a report line. A
 * command passes through `run`, which adds the carriage return and sets the status, then
 * `sendPJLinkCommand`, which checks the form, then `exchange`, which does the network steps.
 * `run_on_worker` puts one such client on its own thread and waits a limited time, sharing a
 * `worker_state` with it. Reports go to the thread's sink or, under a mutex, to a queue that
 * `report_late_answers` logs on its caller's thread. `join_workers` raises a flag polled by all
 * socket waits and has to run before the static worker list is destroyed.
 */
#include "io/kvl_pjlink.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <wx/string.h>

#include "io/kvl_pjlink_store.h"
#include "utils/kvl_hash.h"
#include "utils/kvl_log.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Set while the workers are being stopped: every socket wait ends.
std::atomic<bool> stopping{false};
// Socket waits are cut into slices so that a stop is seen soon.
constexpr int wait_slice_ms = 20;

constexpr const char* greeting_open = "PJLINK 0";
constexpr const char* greeting_auth = "PJLINK 1 ";
constexpr size_t random_length = 8;
constexpr const char* auth_error = "PJLINK ERRA";
constexpr size_t head_length = 6; // "%1" and the four letters of the command
constexpr char carriage_return = '\r';
constexpr size_t read_chunk = 64;

// One queued log line; `error` selects the error log or the info log when the queue is drained.
struct report {
    bool error;
    wxString text;
};

// Reports of worker threads, logged by the main thread.
std::mutex reports_mutex;
std::vector<report> reports;
// A thread's own sink for its reports (kvl_pjlink::report_scope).
thread_local std::function<void(const wxString&)>* report_sink = nullptr;

// Atomic because worker threads read it at each step while another thread may set it.
std::atomic<int64_t> step_timeout_ms{std::chrono::milliseconds(kvl_pjlink::socket_timeout).count()};

// A thread's sink takes precedence over the queue. It gets the text without the error flag, and
// `reports_mutex` is not held while it runs.
void report_line(bool error, const wxString& text)
{
    if (report_sink) {
        (*report_sink)(text);
        return;
    }
    const std::lock_guard<std::mutex> lock(reports_mutex);
    reports.push_back({error, text});
}

void report_info(const std::string& text)
{
    report_line(false, wxString::FromUTF8(text));
}

void report_error(const char* code_text, const std::string& detail)
{
    report_line(true, wxString(code_text) + wxString::FromUTF8(detail));
}

// Separates a silent peer from one that sent something unusable; the latter is quoted and escaped.
std::string peer_detail(const std::string& host, const std::string& said)
{
    if (said.empty())
        return host + ": said nothing before the time-out or its close";
    return host + ": \"" + kvl_pjlink::escaped_peer_text(said) + "\"";
}

// Printable ASCII, blank included and independent of the locale. The greeting check has to exclude
// the blank itself.
bool printable(unsigned char c)
{
    return c >= 0x20 && c <= 0x7E;
}

// Covers the four ERR codes; `exchange` handles the remaining answers before it asks for a
// meaning.
const char* error_meaning(kvl_pjlink::answer a)
{
    switch (a) {
    case kvl_pjlink::answer::undefined_command:
        return "ERR1 (undefined command)";
    case kvl_pjlink::answer::out_of_parameter:
        return "ERR2 (out of parameter)";
    case kvl_pjlink::answer::unavailable_time:
        return "ERR3 (unavailable time)";
    case kvl_pjlink::answer::projector_failure:
        return "ERR4 (projector failure)";
    default:
        return "";
    }
}

// The deadline of one socket step from now.
clock_type::time_point step_deadline()
{
    // Each step takes a fresh deadline, so the limits add up: with the default 5 s, connect,
    // greeting, write and answer may take about 20 s together, plus the name lookup.
    return clock_type::now() + kvl_pjlink::step_timeout();
}

// Waits for the socket; false on time-out, stop or a poll error.
bool wait_for(int fd, short events, clock_type::time_point deadline)
{
    for (;;) {
        if (stopping.load())
            return false;
        // The remaining time is recomputed from the fixed deadline on each pass, so slices and
        // interruptions don't extend it. With 5000 ms left the poll lasts 20 ms, with 7 ms left it
        // lasts 7. Less than a full millisecond counts as time-out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, int(std::min<long long>(left, wait_slice_ms)));
        // Error and hang-up events count as ready too; the caller's next socket call then finds
        // out what happened.
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
}

// Shared by the waiting caller and the worker, with `m` guarding the three flags. Because both
// sides decide under that lock, either the caller takes the result or the worker sees `abandoned`
// and reports the late answer.
struct worker_state {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool abandoned = false;
    bool result = false;
};

// An entry may be destroyed only after its thread was joined: destroying a joinable `std::thread`
// terminates the process.
struct worker {
    std::shared_ptr<worker_state> state;
    std::thread thread;
};

// No lock guards this list, so all its users have to be on the same thread.
std::list<worker>& workers()
{
    static std::list<worker> list;
    return list;
}

// Which command lines switch something on: their status flag afterwards is
// whether the connection was made; the others' is the opposite.
struct command_row {
    kvl_pjlink::command c;
    const char* text;
    bool status_is_connected;
};

constexpr command_row command_rows[] = {
    {kvl_pjlink::command::power_on, "%1POWR 1", true},   {kvl_pjlink::command::power_off, "%1POWR 0", false},
    {kvl_pjlink::command::avmute_on, "%1AVMT 31", true}, {kvl_pjlink::command::avmute_off, "%1AVMT 30", false},
    {kvl_pjlink::command::vmute_on, "%1AVMT 11", true},  {kvl_pjlink::command::vmute_off, "%1AVMT 10", false},
};

const command_row& row_of(kvl_pjlink::command c)
{
    for (const command_row& r : command_rows)
        if (r.c == c)
            return r;
    // The six commands all have a row, so the search finds them. A new command needs its own row,
    // or it would be sent as power on.
    return command_rows[0];
}

} // namespace

std::string string_to_hex(const std::string& bytes)
{
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(2 * bytes.size());
    for (const char ch : bytes) {
        // `char` may be signed; without the cast a byte such as 0xA5 could give a negative index
        // instead of "a5".
        const unsigned char c = static_cast<unsigned char>(ch);
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    return out;
}

bool kvl_pjlink::parse_greeting(const std::string& line, bool& auth, std::string& random)
{
    // Both outputs are reset first, so a rejected greeting leaves no challenge from an earlier
    // call behind.
    auth = false;
    random.clear();
    if (line == greeting_open)
        return true;
    // The prefix is 9 characters long and the random part 8, so a greeting that asks for
    // authentication has exactly 17.
    const size_t prefix = std::strlen(greeting_auth);
    if (line.size() != prefix + random_length || line.compare(0, prefix, greeting_auth) != 0)
        return false;
    const std::string r = line.substr(prefix);
    if (!std::all_of(r.begin(), r.end(), [](unsigned char c) { return printable(c) && c != ' '; }))
        return false;
    auth = true;
    random = r;
    return true;
}

kvl_pjlink::answer kvl_pjlink::parse_answer(const std::string& command_line, const std::string& line)
{
    // Tested first because a refused credential is answered without the command's head, which the
    // next check requires.
    if (line == auth_error)
        return answer::auth_refused;
    // The command "%1POWR 1" and the answer "%1POWR=OK" share their first six characters, and the
    // seventh of the answer must be "=". The length tests come first so that this index stays
    // inside the line.
    if (command_line.size() < head_length || line.size() <= head_length ||
        line.compare(0, head_length, command_line, 0, head_length) != 0 || line[head_length] != '=')
        return answer::invalid;
    static const std::pair<const char*, answer> results[] = {
        {"OK", answer::ok},
        {"ERR1", answer::undefined_command},
        {"ERR2", answer::out_of_parameter},
        {"ERR3", answer::unavailable_time},
        {"ERR4", answer::projector_failure},
    };
    // The rest is compared as a whole, so "OK" followed by a blank is invalid.
    const std::string result = line.substr(head_length + 1);
    for (const auto& [text, a] : results)
        if (result == text)
            return a;
    return answer::invalid;
}

std::string kvl_pjlink::escaped_peer_text(const std::string& bytes)
{
    static const char* hex = "0123456789abcdef";
    std::string out;
    // The cut counts input bytes, not output: 64 unprintable bytes become 256 characters, plus the
    // dots when more followed.
    const size_t n = std::min(bytes.size(), max_logged_peer_text);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (!printable(c)) {
            out += "\\x";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(char(c));
        }
    }
    if (bytes.size() > n)
        out += "...";
    return out;
}

std::chrono::milliseconds kvl_pjlink::step_timeout()
{
    return std::chrono::milliseconds(step_timeout_ms.load());
}

void kvl_pjlink::set_step_timeout_for_tests(std::chrono::milliseconds t)
{
    // Zero or a negative value restores the default of 5000 ms.
    step_timeout_ms.store(t.count() > 0 ? t.count() : std::chrono::milliseconds(socket_timeout).count());
}

// The thread's sink pointer refers to a member of this object, so scopes must end on the thread
// that made them, innermost first.
kvl_pjlink::report_scope::report_scope(std::function<void(const wxString&)> sink) : previous(report_sink), own(std::move(sink))
{
    report_sink = &own;
}

kvl_pjlink::report_scope::~report_scope()
{
    report_sink = previous;
}

kvl_pjlink::~kvl_pjlink()
{
    close_socket();
}

// Nothing is checked here; an empty host or a port outside 1 to 65535 makes the connect step fail.
void kvl_pjlink::setup(const std::string& h, int p, int projector_type, const std::string& pw)
{
    host = h;
    port = p;
    type = projector_type;
    password = pw;
}

const char* kvl_pjlink::command_text(command c)
{
    return row_of(c).text;
}

std::optional<kvl_pjlink::command> kvl_pjlink::command_of(const std::string& action)
{
    std::string a = action;
    // The parameter is `unsigned char` because `std::tolower` is undefined for negative values
    // other than EOF.
    std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    static const std::pair<const char*, command> table[] = {
        {"on", command::power_on},          {"off", command::power_off},
        {"avmute_on", command::avmute_on},  {"avmute_off", command::avmute_off},
        {"vmute_on", command::vmute_on},    {"vmute_off", command::vmute_off},
    };
    for (const auto& [name, c] : table)
        if (a == name)
            return c;
    return std::nullopt;
}

bool kvl_pjlink::On()
{
    switch (type) {
    case type_pjlink:
        return pjLink_On();
    case type_christie:
    case type_sanyo:
    case type_pjdesign:
        // The same status that `run` gives power on when no connection was made; unknown types
        // leave the status as it was.
        status = false;
        return false;
    default: // NEC and unknown types: nothing
        return false;
    }
}

bool kvl_pjlink::Off()
{
    switch (type) {
    case type_pjlink:
        return pjLink_Off();
    case type_christie:
    case type_sanyo:
    case type_pjdesign:
        // Mirrors `On`: without a connection, power off leaves the status true.
        status = true;
        return false;
    default:
        return false;
    }
}

bool kvl_pjlink::pjLink_On()
{
    return run(command::power_on);
}
bool kvl_pjlink::pjLink_Off()
{
    return run(command::power_off);
}
bool kvl_pjlink::pjLink_AVMuteOn()
{
    return run(command::avmute_on);
}
bool kvl_pjlink::pjLink_AVMuteOff()
{
    return run(command::avmute_off);
}
bool kvl_pjlink::pjLink_VMuteOn()
{
    return run(command::vmute_on);
}
bool kvl_pjlink::pjLink_VMuteOff()
{
    return run(command::vmute_off);
}

// Power depends on the projector type through `On` and `Off`, while the mutes are sent whatever
// the type.
bool kvl_pjlink::send(command c)
{
    switch (c) {
    case command::power_on:
        return On();
    case command::power_off:
        return Off();
    default:
        return run(c);
    }
}

bool kvl_pjlink::run(command c)
{
    const command_row& r = row_of(c);
    const bool ok = sendPJLinkCommand(std::string(r.text) + carriage_return);
    // The status follows the connection, not the answer: power on answered with ERR3 returns false
    // yet sets the status to true. `connected` keeps its value after the socket was closed, which
    // this line relies on.
    status = r.status_is_connected ? connected : !connected;
    return ok;
}

bool kvl_pjlink::sendPJLinkCommand(const std::string& line)
{
    // Cleared before the form check so that a rejected line doesn't leave the previous exchange's
    // value for `run`.
    connected = false;
    // "%1", four letters, a blank and a parameter, and one carriage return at the end.
    const bool well_formed = line.size() > head_length + 2 && line.compare(0, 2, "%1") == 0 &&
                             line.back() == carriage_return && line[head_length] == ' ' &&
                             std::all_of(line.begin(), line.end() - 1, [](unsigned char c) { return printable(c); });
    if (!well_formed)
        return false;
    const bool ok = exchange(line);
    close_socket();
    return ok;
}

void kvl_pjlink::close_socket()
{
    if (fd >= 0)
        ::close(fd);
    // Makes a second call harmless; the system may already have given the old number to another
    // descriptor.
    fd = -1;
}

bool kvl_pjlink::connect_to()
{
    if (host.empty() || port < 1 || port > 65535)
        return false;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        return false;
    // Taken after the name lookup, which it doesn't bound, and shared by all addresses: a host
    // with several gets no extra time.
    const auto deadline = step_deadline();
    bool made = false;
    for (addrinfo* a = found; a && !made; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        // A non-blocking connect normally reports EINPROGRESS. Writability then says only that the
        // attempt ended, and SO_ERROR tells whether it succeeded.
        if (r != 0 && errno == EINPROGRESS && wait_for(fd, POLLOUT, deadline)) {
            int err = 0;
            socklen_t len = sizeof err;
            r = (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) ? 0 : -1;
        }
        if (r == 0)
            made = true;
        else
            close_socket();
    }
    ::freeaddrinfo(found);
    return made;
}

bool kvl_pjlink::read_line(std::string& line, size_t limit)
{
    line.clear();
    // One deadline for the whole line, so a peer sending single bytes can't prolong the step.
    const auto deadline = step_deadline();
    char buffer[read_chunk + 1];
    for (;;) {
        if (!wait_for(fd, POLLIN, deadline))
            return false;
        // Never more than the line may still hold, so that an overlong line
        // is caught with its first bytes kept.
        const size_t room = limit - line.size();
        std::memset(buffer, 0, sizeof buffer);
        // `room` is at least 1, because the loop goes on only while the line is shorter than the
        // limit; a return of 0 therefore means that the peer closed.
        const ssize_t got = ::recv(fd, buffer, std::min(room, read_chunk), 0);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (got <= 0)
            return false; // closed, or a socket error
        const size_t n = size_t(got);
        const char* cr = static_cast<const char*>(std::memchr(buffer, carriage_return, n));
        if (cr) {
            line.append(buffer, size_t(cr - buffer));
            return true;
        }
        // With a limit of 64 and 40 bytes held, 24 more without a carriage return reach the limit:
        // 23 are kept for the report and the line fails. A line of 63 characters and its carriage
        // return still fits.
        if (line.size() + n >= limit) {
            line.append(buffer, limit - 1 - line.size());
            return false;
        }
        line.append(buffer, n);
    }
}

bool kvl_pjlink::write_all(const std::string& bytes)
{
    const auto deadline = step_deadline();
    size_t done = 0;
    while (done < bytes.size()) {
        if (!wait_for(fd, POLLOUT, deadline))
            return false;
        // `send` may take part of the bytes, hence the offset. MSG_NOSIGNAL turns a broken
        // connection into an error return instead of a SIGPIPE, which by default ends the process.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool kvl_pjlink::exchange(const std::string& line)
{
    // Stays true when a later step fails, since `run` derives the status from it.
    connected = connect_to();
    if (!connected) {
        report_error(unreachable_text, host);
        return false;
    }
    report_info("kvl_pjlink: connection established to " + host + ":" + std::to_string(port));
    std::string greeting;
    const bool whole = read_line(greeting, max_greeting);
    if (!greeting.empty())
        report_info("kvl_pjlink: received response: " + escaped_peer_text(greeting));
    bool auth = false;
    std::string random;
    if (!whole || !parse_greeting(greeting, auth, random)) {
        report_error(bad_answer_text, peer_detail(host, greeting));
        return false;
    }
    // Stops before anything is written, so the projector sees no command without a digest.
    if (auth && password.empty()) {
        report_error(no_credential_text, host);
        return false;
    }
    std::string out;
    if (auth) {
        // The order matters: random number first, then password. The 16 digest bytes become 32
        // hexadecimal digits directly in front of the command, so "%1POWR 1" with its carriage
        // return goes out as 41 bytes.
        const std::string salted = random + password;
        uint8_t digest[16];
        kvl_MD5DataRaw(salted.data(), salted.size(), digest);
        out = string_to_hex(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
    }
    // The digest in front of the command never goes into the log.
    report_info("kvl_pjlink: sending command:  " + escaped_peer_text(line));
    out += line;
    if (!write_all(out)) {
        report_error(unreachable_text, host + ": the connection broke before the command went out");
        return false;
    }
    std::string said;
    const bool answered = read_line(said, max_line);
    if (!said.empty())
        report_info("kvl_pjlink: received response: " + escaped_peer_text(said) + " ");
    if (!answered) {
        report_error(bad_answer_text, peer_detail(host, said));
        return false;
    }
    const answer a = parse_answer(line, said);
    switch (a) {
    case answer::ok:
        return true;
    case answer::auth_refused:
        report_error(auth_refused_text, host);
        return false;
    case answer::invalid:
        report_error(bad_answer_text, peer_detail(host, said));
        return false;
    // The four ERR codes end here, giving for instance "%1POWR ERR3 (unavailable time)" after the
    // host.
    default:
        report_error(error_answer_text, host + ": " + line.substr(0, head_length) + " " + error_meaning(a));
        return false;
    }
}

bool kvl_pjlink::run_on_worker(const std::string& host, int port, const std::string& credential, command c,
                               clock_type::duration wait)
{
    report_late_answers();
    std::string password = credential;
    // Looked up on the calling thread, before the worker exists.
    if (password.empty())
        password = kvl_pjlink_store::password_of(host);
    auto state = std::make_shared<worker_state>();
    worker w;
    w.state = state;
    // Has to precede the thread's start, since a flag still set would fail the worker's first
    // socket wait.
    stopping.store(false);
    // Everything is captured by value because the worker may outlive this call and the caller's
    // strings.
    w.thread = std::thread([state, host, port, c, password = std::move(password)]() {
        bool ok = false;
        {
            // The inner block destroys the client, and with it any open socket, before the result
            // is published.
            kvl_pjlink client;
            client.setup(host, port, type_pjlink, password);
            ok = client.send(c);
        }
        const std::lock_guard<std::mutex> lock(state->m);
        state->result = ok;
        state->done = true;
        if (state->abandoned)
            report_line(true, wxString(late_answer_text) + wxString::FromUTF8(host));
        state->cv.notify_all();
    });
    // Listed before the wait, so a worker that misses the time limit can still be joined later.
    workers().push_back(std::move(w));
    std::unique_lock<std::mutex> lock(state->m);
    // The predicate covers a worker that finished before the wait began as well as spurious
    // wake-ups.
    state->cv.wait_for(lock, wait, [&] { return state->done; });
    if (state->done)
        return state->result;
    // Still under the lock, so the worker can't finish between the test above and this mark. With
    // a wait of 100 ms and an answer after 300 ms, the caller gets false and the worker queues the
    // late-answer line.
    state->abandoned = true;
    return false;
}

void kvl_pjlink::report_late_answers()
{
    std::vector<report> now;
    {
        const std::lock_guard<std::mutex> lock(reports_mutex);
        // Swapping empties the queue quickly, so workers aren't held up while the lines are
        // logged.
        now.swap(reports);
    }
    for (const report& r : now) {
        if (r.error)
            KVL_ERROR(r.text.utf8_str());
        else
            KVL_INFO(r.text);
    }
    auto& list = workers();
    for (auto it = list.begin(); it != list.end();) {
        bool done = false;
        {
            const std::lock_guard<std::mutex> lock(it->state->m);
            done = it->state->done;
        }
        // The state's lock is released by now, as erasing the entry may free its mutex. `done` is
        // set at the very end of the worker, so the join is short.
        if (done) {
            it->thread.join();
            it = list.erase(it);
        } else {
            ++it;
        }
    }
}

void kvl_pjlink::join_workers()
{
    // Set before the joins, so a waiting worker gives up within about one 20 ms slice; one inside
    // a name lookup is joined when that returns.
    stopping.store(true);
    for (worker& w : workers())
        if (w.thread.joinable())
            w.thread.join();
    workers().clear();
    // Lowered only after the joins; clients used later could not wait on a socket otherwise.
    stopping.store(false);
    // Runs last to log what the workers queued while they were ending.
    report_late_answers();
}
