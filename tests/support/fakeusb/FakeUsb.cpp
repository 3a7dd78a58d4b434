// A stand-in libusb-1.0.so.0 over a bus the tests script (FakeUsb.h): the calls
// of libusb's public API that the receiver library uses, with every event logged.
// All state sits behind one lock, so listing and device calls may run on
// several threads.

#include "FakeUsb.h"

#include <libusb.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// Only declared here: the libusb handle types below must sit at global scope to match the opaque
// names in libusb.h, while the device itself stays private to this unit.
struct Dev;

}  // namespace

// A context sees each device through an entry of its own, as libusb's do.
struct libusb_device
{
    // Not owned. Bus::owned keeps the Dev for the life of the process, so this stays valid after
    // the device leaves the bus or the script is reset.
    Dev* dev;
    libusb_context* context;
};

struct libusb_context
{
    int id;
    // Filled by entry_of() on first sight of a device and destroyed with the context, so a
    // libusb_device pointer must not be used after libusb_exit() on its context.
    std::map<Dev*, std::unique_ptr<libusb_device>> devices;
};

// Made by the two open calls and deleted by libusb_close(). The context kept here decides which
// event-handling call completes the transfers of this handle.
struct libusb_device_handle
{
    Dev* dev;
    libusb_context* context;
    libusb_device* device;
};

namespace {

// One scripted device. add_device() fills the settings; control(), fill() and the submit and
// cancel calls advance the rest, all under the bus lock.
struct Dev
{
    std::uint16_t vid = 0x04B4;
    std::uint16_t pid = 0x00F1;
    bool has_product = false;
    std::string product;
    bool has_serial = false;
    std::string serial;
    int speed = LIBUSB_SPEED_HIGH;
    bool port_readable = true;
    std::vector<std::uint8_t> port;
    int model = 4;
    // Steers the reply to request AC: "fail" stalls it, "short" cuts it to two bytes, anything
    // else gives the full four.
    std::string info;
    bool open_fail = false;
    bool claim_fail = false;
    bool desc_fail = false;
    bool gpio_fail = false;
    // Counted from 1: with 3, the third firmware write fails and the fourth succeeds again. 0
    // never matches, because the counter is raised before the comparison.
    int fw_fail_at = 0;
    // Delay between the jump and the return. 0 means back at the next listing; a negative value
    // means the device never returns.
    int comeback_ms = 0;
    std::string after_product = "SDDC-FX3";
    std::string after_serial;
    int after_model = 4;
    std::string stream;             // the outcome of completions after the bulk list
    std::deque<std::string> bulk;  // outcomes of the next completions, in order
    int cancel_late_ms = 0;         // the next cancellation completes this late
    std::vector<std::uint16_t> signal;  // empty: a running counter
    // Next sample to serve, always below signal.size() when there is a signal. It carries over
    // between transfers, so consecutive buffers join without a seam.
    std::size_t signal_pos = 0;
    // Last word written with request AD, taken low byte first. Bit 80h switches the randomiser on
    // in fill().
    std::uint32_t gpio = 0;
    bool submit_fail = false;
    // Set by the jump and never cleared: the returning receiver is a new Dev, so handles opened on
    // the old one keep getting "no device" errors.
    bool gone = false;
    int fw_writes = 0;
    std::uint16_t next_sample = 0;
};

// A submitted transfer that has not been handed back yet. Its outcome is fixed at submission, so
// later submissions cannot change it.
struct InFlight
{
    libusb_transfer* transfer;
    std::string outcome;  // "ok", a byte count, "timeout", "stall", "error", "overflow", "hold"
    bool cancelled;
    // Submission time at first, which makes the transfer ready at once; a cancellation moves it to
    // the moment the cancelled completion may be delivered.
    clock_type::time_point due;
};

// Totals since the last "reset". The endpoint, length and time-out are those of the latest
// accepted submission, not totals.
struct BulkStats
{
    long submitted = 0;
    long data = 0;
    long failed = 0;
    long cancelled = 0;
    long bad_frees = 0;
    int endpoint = 0;
    int length = 0;
    unsigned timeout = 0;
};

struct Pending
{
    clock_type::time_point due;
    Dev* loader;
};

struct Bus
{
    std::mutex lock;
    std::deque<std::unique_ptr<Dev>> owned;  // never freed before the process ends
    // Position plus one is the number the script knows a device by. Departed devices keep their
    // slot, so the numbers of the others do not shift.
    std::vector<Dev*> order;
    std::vector<Pending> pending;
    std::vector<InFlight> in_flight;
    BulkStats stats;
    // Signalled on submission and on cancellation, the two events that can make a transfer ready
    // or change when it falls due.
    std::condition_variable events;
    std::string log;
    int contexts = 0;
    int handles = 0;
    int next_context = 1;
    bool init_fail = false;
};

Bus& bus()
{
    static Bus b;
    return b;
}

// Names a device in the log by its port path: ports {1, 4} give "1.4".
std::string port_text(const Dev* d)
{
    if (!d->port_readable)
        return "noport";
    std::string s;
    for (std::size_t i = 0; i < d->port.size(); ++i)
        s += (i ? "." : "") + std::to_string(d->port[i]);
    return s;
}

void note(const std::string& line)
{
    bus().log += line + "\n";
}

std::string hex(const std::uint8_t* p, std::size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i)
    {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Zero-padded upper-case hex, at least the given width: F1h at width 4 gives "00F1". The width is
// a minimum, so a larger value is not cut.
std::string hex_n(unsigned v, int width)
{
    char b[16];
    std::snprintf(b, sizeof b, "%0*X", width, v);
    return b;
}

// Receivers whose time to come back after their jump has passed join the bus in
// their boot loader's place. Called with the lock held.
void arrive_due()
{
    Bus& b = bus();
    const auto now = clock_type::now();
    for (auto it = b.pending.begin(); it != b.pending.end();)
    {
        if (it->due > now)
        {
            ++it;
            continue;
        }
        Dev* loader = it->loader;
        auto d = std::make_unique<Dev>();
        // Only what is copied here survives the jump. Faults, bulk outcomes and the signal start
        // at their defaults, so a test that wants them on the firmware device has to set what it
        // can after the arrival.
        d->vid = loader->vid;
        d->pid = 0x00F1;
        d->has_product = !loader->after_product.empty();
        d->product = loader->after_product;
        d->has_serial = !loader->after_serial.empty();
        d->serial = loader->after_serial;
        d->speed = LIBUSB_SPEED_SUPER;
        d->port_readable = loader->port_readable;
        d->port = loader->port;
        d->model = loader->after_model;
        // The new device takes the loader's slot rather than a new one, so it keeps the loader's
        // number for fakeusb_signal().
        for (auto& slot : b.order)
            if (slot == loader)
                slot = d.get();
        // Logged before the move below, which leaves d empty.
        note("arrive " + port_text(d.get()));
        b.owned.push_back(std::move(d));
        it = b.pending.erase(it);
    }
}

// Splits "pid=00F3;port=1.2" into {pid: 00F3, port: 1.2}. The cut is at the first "=", so a value
// may contain "=" but not ";". Items without "=" are ignored and a repeated key keeps its last
// value.
std::map<std::string, std::string> parse_fields(const std::string& text)
{
    std::map<std::string, std::string> fields;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ';'))
    {
        const auto eq = item.find('=');
        if (eq != std::string::npos)
            fields[item.substr(0, eq)] = item.substr(eq + 1);
    }
    return fields;
}

// Builds a device from its spec and returns its number, counted from 1. Absent fields keep the
// defaults of Dev. Numeric fields must parse, since std::stoi and std::stoul throw otherwise; vid
// and pid are read as hex, the others as decimal.
std::string add_device(const std::string& spec)
{
    Bus& b = bus();
    auto f = parse_fields(spec);
    auto d = std::make_unique<Dev>();
    const int number = static_cast<int>(b.order.size()) + 1;
    if (f.count("vid"))
        d->vid = static_cast<std::uint16_t>(std::stoul(f["vid"], nullptr, 16));
    if (f.count("pid"))
        d->pid = static_cast<std::uint16_t>(std::stoul(f["pid"], nullptr, 16));
    if (f.count("product"))
        d->has_product = true, d->product = f["product"];
    if (f.count("serial"))
        d->has_serial = true, d->serial = f["serial"];
    if (f.count("speed"))
        d->speed = std::stoi(f["speed"]);
    if (f.count("model"))
        d->model = std::stoi(f["model"]);
    // Indexing the map adds an empty value for an absent key, which is what makes a missing fault
    // field read as "no fault" in these comparisons.
    d->info = f["info"];
    d->open_fail = f["open"] == "fail";
    d->claim_fail = f["claim"] == "fail";
    d->desc_fail = f["desc"] == "fail";
    d->gpio_fail = f["gpio"] == "fail";
    if (f.count("fwfail"))
        d->fw_fail_at = std::stoi(f["fwfail"]);
    if (f.count("comeback"))
        d->comeback_ms = std::stoi(f["comeback"]);
    if (f.count("after_product"))
        d->after_product = f["after_product"];
    if (f.count("after_serial"))
        d->after_serial = f["after_serial"];
    if (f.count("after_model"))
        d->after_model = std::stoi(f["after_model"]);
    if (f.count("stream"))
        d->stream = f["stream"];
    // One outcome per accepted submission: "bulk=ok,512,timeout" gives a full buffer, then 512
    // bytes, then a time-out; after that the stream field decides.
    if (f.count("bulk"))
    {
        std::stringstream outcomes(f["bulk"]);
        std::string o;
        while (std::getline(outcomes, o, ','))
            d->bulk.push_back(o);
    }
    if (f.count("cancel_late"))
        d->cancel_late_ms = std::stoi(f["cancel_late"]);
    d->submit_fail = f.count("submit") && f["submit"] == "fail";
    if (f.count("port") && f["port"] == "none")
        d->port_readable = false;
    else
    {
        // Without a port field the device sits at the port equal to its number, so devices added
        // with defaults have distinct paths.
        std::stringstream ports(f.count("port") ? f["port"] : std::to_string(number));
        std::string p;
        while (std::getline(ports, p, '.'))
            d->port.push_back(static_cast<std::uint8_t>(std::stoi(p)));
    }
    b.order.push_back(d.get());
    b.owned.push_back(std::move(d));
    return std::to_string(number);
}

// Stands for libusb's default context, used when a caller passes null. It is not included in the
// count that "contexts" reports.
libusb_context& default_context()
{
    static libusb_context c{0, {}};
    return c;
}

// Returns the same pointer each time for one device in one context, so callers can compare entries
// between listings. A receiver back from its jump is a new Dev and therefore gets a new entry.
// Needs the bus lock.
libusb_device* entry_of(libusb_context* ctx, Dev* d)
{
    if (ctx == nullptr)
        ctx = &default_context();
    auto& slot = ctx->devices[d];
    if (!slot)
        slot = std::make_unique<libusb_device>(libusb_device{d, ctx});
    return slot.get();
}

// The ADC's randomiser: bits 1-15 inverted wherever bit 0 is set.
std::uint16_t randomised(std::uint16_t x)
{
    // Example: 1235h has bit 0 set and becomes EDCBh, while 1234h passes unchanged. Bit 0 itself
    // is never altered, so applying the function twice restores the sample.
    return (x & 1u) != 0 ? static_cast<std::uint16_t>(x ^ 0xFFFEu) : x;
}

// n bytes of the device's signal (the test's samples, cyclic, or a running 16-bit
// counter), little-endian, randomised while its GPIO word asks for it.
void fill(unsigned char* out, int n, Dev* d)
{
    const bool random = (d->gpio & 0x80u) != 0;
    // The plain signal on a little-endian host is its own byte image: copied in
    // runs, so the stand-in costs the benchmarks little.
    if (!random && !d->signal.empty() && std::endian::native == std::endian::little)
    {
        std::size_t words = static_cast<std::size_t>(n) / 2;
        unsigned char* at = out;
        while (words > 0)
        {
            // Each run stops at the end of the signal. With 5 samples, position 3 and 8 words
            // wanted, the runs are 2, 5 and 1, and the position ends at 1.
            const std::size_t run = std::min(words, d->signal.size() - d->signal_pos);
            std::memcpy(at, d->signal.data() + d->signal_pos, run * 2);
            at += run * 2;
            words -= run;
            d->signal_pos = (d->signal_pos + run) % d->signal.size();
        }
        // An odd last byte cannot hold a sample: it is zeroed and no sample is used up for it.
        if (n % 2 != 0)
            out[n - 1] = 0;
        return;
    }
    for (int i = 0; i + 1 < n; i += 2)
    {
        std::uint16_t x;
        // The counter goes on from one transfer to the next and wraps from 65535 to 0, so a
        // receiver can spot lost or repeated data from a break in the sequence.
        if (d->signal.empty())
            x = d->next_sample++;
        else
        {
            x = d->signal[d->signal_pos];
            if (++d->signal_pos == d->signal.size())
                d->signal_pos = 0;
        }
        if (random)
            x = randomised(x);
        // Written byte by byte, so the order is little-endian whatever the host's is.
        out[i] = static_cast<unsigned char>(x & 0xFF);
        out[i + 1] = static_cast<unsigned char>(x >> 8);
    }
    if (n % 2 != 0)
        out[n - 1] = 0;
}

// Completes a bulk transfer as its outcome says. Called with the lock held.
void complete_one(InFlight& f)
{
    // Sets only the status, length, data and statistics. The callback is left to the event loop,
    // which must first release the lock held here.
    libusb_transfer* t = f.transfer;
    Dev* d = t->dev_handle->dev;
    Bus& b = bus();
    t->actual_length = 0;
    // Tested before the scripted outcome, and cancellation before departure: a cancelled transfer
    // on a departed device reports cancelled, not "no device".
    if (f.cancelled || d->gone)
    {
        t->status = f.cancelled ? LIBUSB_TRANSFER_CANCELLED : LIBUSB_TRANSFER_NO_DEVICE;
        ++(f.cancelled ? b.stats.cancelled : b.stats.failed);
        return;
    }
    const std::string& o = f.outcome;
    if (o == "timeout" || o == "stall" || o == "error" || o == "fail" || o == "overflow")
    {
        t->status = o == "timeout"  ? LIBUSB_TRANSFER_TIMED_OUT
                    : o == "stall"  ? LIBUSB_TRANSFER_STALL
                    : o == "overflow" ? LIBUSB_TRANSFER_OVERFLOW
                                      : LIBUSB_TRANSFER_ERROR;
        ++b.stats.failed;
        return;
    }
    // What is left is "ok" or a byte count, capped at the buffer: "512" on a 16384-byte transfer
    // delivers 512. "hold" never gets this far, because a held transfer becomes ready only by
    // being cancelled, which returned above.
    const int n = o == "ok" ? t->length : std::min(t->length, std::stoi(o));
    fill(t->buffer, n, d);
    t->actual_length = n;
    t->status = LIBUSB_TRANSFER_COMPLETED;
    ++b.stats.data;
}

// Answers one control request and logs it with its result. Returns the byte count or a negative
// libusb error. What a request means depends on the product id: 00F3 acts as the boot loader, any
// other as running firmware.
int control(libusb_device_handle* h, std::uint8_t type, std::uint8_t req, std::uint16_t value, std::uint16_t index,
            unsigned char* data, std::uint16_t length, unsigned timeout)
{
    Dev* d = h->dev;
    const bool in = (type & LIBUSB_ENDPOINT_IN) != 0;
    std::string line = "ctl " + port_text(d) + " " + hex_n(type, 2) + " " + hex_n(req, 2) + " " + hex_n(value, 4) +
                       " " + hex_n(index, 4) + " " + (in ? "in" + std::to_string(length) : hex(data, length)) +
                       " t=" + std::to_string(timeout);
    // Requests nobody below handles succeed with their full length.
    int result = length;
    if (d->gone)
        result = LIBUSB_ERROR_NO_DEVICE;
    else if (d->pid == 0x00F3)
    {
        // The boot loader knows one request: A0 with data is a firmware write, and A0 without data
        // is the jump.
        if (type != 0x40 || req != 0xA0)
            result = LIBUSB_ERROR_PIPE;
        else if (length > 0)
        {
            if (++d->fw_writes == d->fw_fail_at)
                result = LIBUSB_ERROR_PIPE;
        }
        else
        {
            // The jump: the boot loader leaves the bus and the firmware comes back.
            d->gone = true;
            // Logged here because this branch returns early; the request has to come before the
            // "leave" line it causes.
            note(line);
            note("leave " + port_text(d));
            // The return is only scheduled. The new device joins the bus at the first listing or
            // open by vendor and product id after the delay, not by itself.
            if (d->comeback_ms >= 0)
                bus().pending.push_back({clock_type::now() + std::chrono::milliseconds(d->comeback_ms), d});
            return 0;
        }
    }
    else if (in && req == 0xAC)
    {
        const std::uint8_t reply[4] = {static_cast<std::uint8_t>(d->model), 1, 2, 0};
        if (d->info == "fail")
            result = LIBUSB_ERROR_PIPE;
        else
        {
            result = d->info == "short" ? 2 : 4;
            // Never more than the caller's buffer holds, since the copy below uses this count.
            if (result > length)
                result = length;
            std::memcpy(data, reply, static_cast<std::size_t>(result));
        }
    }
    else if (req == 0xAD && d->gpio_fail)
        result = LIBUSB_ERROR_PIPE;
    else if (req == 0xAD && length == 4)
        d->gpio = static_cast<std::uint32_t>(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24);
    // Failures carry their code, so a stalled request ends in " -> -9" in the log.
    if (result < 0)
        line += " -> " + std::to_string(result);
    note(line);
    return result;
}

}  // namespace

extern "C" {

// The tests' text entry point: one command in, one answer out. The returned pointer belongs to the
// calling thread and holds until that thread's next call, so copy the text to keep it.
const char* fakeusb_script(const char* command)
{
    thread_local std::string answer;
    Bus& b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    const std::string cmd = command ? command : "";
    // Empties the bus and restarts numbering at 1, but leaves transfers in flight and the counts
    // of open contexts and handles alone. Devices are only unlisted, so handles still open on them
    // keep a valid Dev.
    if (cmd == "reset")
    {
        b.order.clear();
        b.pending.clear();
        b.log.clear();
        b.init_fail = false;
        b.stats = BulkStats{};
        answer = "ok";
    }
    else if (cmd.rfind("add ", 0) == 0 || cmd == "add")
        answer = add_device(cmd.size() > 4 ? cmd.substr(4) : "");
    else if (cmd.rfind("initfail ", 0) == 0)
    {
        b.init_fail = cmd.substr(9) == "1";
        answer = "ok";
    }
    else if (cmd == "log")
        answer = b.log;
    else if (cmd == "clear")
    {
        b.log.clear();
        answer = "ok";
    }
    else if (cmd == "bulk")
    {
        // "inflight" is the present number over all contexts, while the other counts add up since
        // the last reset.
        const BulkStats& st = b.stats;
        answer = "submitted=" + std::to_string(st.submitted) + " data=" + std::to_string(st.data) +
                 " failed=" + std::to_string(st.failed) + " cancelled=" + std::to_string(st.cancelled) +
                 " inflight=" + std::to_string(b.in_flight.size()) + " badfree=" + std::to_string(st.bad_frees) +
                 " ep=" + hex_n(static_cast<unsigned>(st.endpoint), 2) + " len=" + std::to_string(st.length) +
                 " t=" + std::to_string(st.timeout);
    }
    else if (cmd == "contexts")
        answer = std::to_string(b.contexts);
    else if (cmd == "handles")
        answer = std::to_string(b.handles);
    else
        answer = "unknown command";
    return answer.c_str();
}

int LIBUSB_CALL libusb_init(libusb_context** ctx)
{
    Bus& b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    // A refused start leaves no trace: no log line, no context counted and the caller's pointer
    // untouched.
    if (b.init_fail)
        return LIBUSB_ERROR_OTHER;
    auto* c = new libusb_context{b.next_context++, {}};
    ++b.contexts;
    note("init");
    if (ctx)
        *ctx = c;
    return 0;
}

// Deleting the context also frees its device entries. Handles keep plain pointers to both, so they
// have to be closed first.
void LIBUSB_CALL libusb_exit(libusb_context* ctx)
{
    Bus& b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    if (ctx == nullptr)
        return;
    --b.contexts;
    note("exit");
    delete ctx;
}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context* ctx, libusb_device*** list)
{
    Bus& b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    // Has to run before the list is sized, since listing is one of the moments a returning
    // receiver can appear.
    arrive_due();
    note("enum");
    // Sized for every slot plus the closing null; departed devices are skipped, so part of it may
    // stay unused.
    auto** out = new libusb_device*[b.order.size() + 1];
    std::size_t n = 0;
    for (Dev* d : b.order)
        if (!d->gone)
            out[n++] = entry_of(ctx, d);
    out[n] = nullptr;
    *list = out;
    return static_cast<ssize_t>(n);
}

// Frees the array only. The entries belong to their context, so the unreference argument makes no
// difference.
void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int)
{
    delete[] list;
}

libusb_device* LIBUSB_CALL libusb_ref_device(libusb_device* dev)
{
    return dev;
}

// No reference counts are kept: an entry lives as long as its context, whatever the callers
// reference or release.
void LIBUSB_CALL libusb_unref_device(libusb_device*) {}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* dev, struct libusb_device_descriptor* desc)
{
    std::lock_guard<std::mutex> guard(bus().lock);
    Dev* d = dev->dev;
    if (d->desc_fail)
        return LIBUSB_ERROR_IO;
    *desc = libusb_device_descriptor{};
    desc->bLength = LIBUSB_DT_DEVICE_SIZE;
    desc->bDescriptorType = LIBUSB_DT_DEVICE;
    desc->bcdUSB = 0x0300;
    desc->idVendor = d->vid;
    desc->idProduct = d->pid;
    // Indexes 2 and 3 are the ones libusb_get_string_descriptor_ascii() answers, so the two
    // functions must agree. 0 is USB's way of saying there is no such string.
    desc->iProduct = d->has_product ? 2 : 0;
    desc->iSerialNumber = d->has_serial ? 3 : 0;
    desc->bNumConfigurations = 1;
    return 0;
}

int LIBUSB_CALL libusb_get_port_numbers(libusb_device* dev, uint8_t* ports, int len)
{
    std::lock_guard<std::mutex> guard(bus().lock);
    Dev* d = dev->dev;
    if (!d->port_readable)
        return LIBUSB_ERROR_NOT_SUPPORTED;
    // Refused whole rather than cut short, so a caller never takes a partial path for a complete
    // one.
    if (static_cast<int>(d->port.size()) > len)
        return LIBUSB_ERROR_OVERFLOW;
    std::memcpy(ports, d->port.data(), d->port.size());
    return static_cast<int>(d->port.size());
}

uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device*)
{
    // All devices share one bus, so only the port path tells them apart.
    return 1;
}

int LIBUSB_CALL libusb_get_device_speed(libusb_device* dev)
{
    std::lock_guard<std::mutex> guard(bus().lock);
    return dev->dev->speed;
}

int LIBUSB_CALL libusb_open(libusb_device* dev, libusb_device_handle** handle)
{
    Bus& b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    Dev* d = dev->dev;
    // On refusal the caller's handle is left unwritten. A departed device reports "no device" even
    // when it was also scripted to refuse opening.
    if (d->open_fail || d->gone)
    {
        note("open " + port_text(d) + " refused");
        return d->gone ? LIBUSB_ERROR_NO_DEVICE : LIBUSB_ERROR_ACCESS;
    }
    *handle = new libusb_device_handle{d, dev->context, dev};
    ++b.handles;
    note("open " + port_text(d));
    return 0;
}

libusb_device_handle* LIBUSB_CALL libusb_open_device_with_vid_pid(libusb_context* ctx, uint16_t vid, uint16_t pid)
{
    Bus& b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    arrive_due();
    note("enum");
    for (Dev* d : b.order)
    {
        // A device whose descriptor cannot be read cannot be matched by its ids, so it is passed
        // over.
        if (d->gone || d->desc_fail || d->vid != vid || d->pid != pid)
            continue;
        // The first match decides: if it refuses, the search ends with null instead of trying a
        // second device with the same ids.
        if (d->open_fail)
        {
            note("open " + port_text(d) + " refused");
            return nullptr;
        }
        ++b.handles;
        note("open " + port_text(d));
        return new libusb_device_handle{d, ctx, entry_of(ctx, d)};
    }
    return nullptr;
}

// Neither cancels nor completes transfers. Those in flight reach their device through this handle,
// so they must have been handed back before it is closed.
void LIBUSB_CALL libusb_close(libusb_device_handle* handle)
{
    Bus& b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    if (handle == nullptr)
        return;
    --b.handles;
    note("close " + port_text(handle->dev));
    delete handle;
}

libusb_device* LIBUSB_CALL libusb_get_device(libusb_device_handle* handle)
{
    return handle->device;
}

int LIBUSB_CALL libusb_set_auto_detach_kernel_driver(libusb_device_handle* handle, int enable)
{
    std::lock_guard<std::mutex> guard(bus().lock);
    note("detach " + port_text(handle->dev) + " " + std::to_string(enable));
    return 0;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* handle, int interface_number)
{
    std::lock_guard<std::mutex> guard(bus().lock);
    Dev* d = handle->dev;
    const std::string line = "claim " + port_text(d) + " " + std::to_string(interface_number);
    // No claim is remembered, so claiming twice succeeds. A departed device is reported as busy
    // here, unlike in the open and control calls.
    if (d->claim_fail || d->gone)
    {
        note(line + " refused");
        return LIBUSB_ERROR_BUSY;
    }
    note(line);
    return 0;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle* handle, int interface_number)
{
    std::lock_guard<std::mutex> guard(bus().lock);
    note("release " + port_text(handle->dev) + " " + std::to_string(interface_number));
    return 0;
}

int LIBUSB_CALL libusb_get_string_descriptor_ascii(libusb_device_handle* handle, uint8_t desc_index,
                                                   unsigned char* data, int length)
{
    std::lock_guard<std::mutex> guard(bus().lock);
    Dev* d = handle->dev;
    const std::string* text = nullptr;
    if (desc_index == 2 && d->has_product)
        text = &d->product;
    else if (desc_index == 3 && d->has_serial)
        text = &d->serial;
    if (text == nullptr)
        return LIBUSB_ERROR_PIPE;
    // Needed before the subtraction below: with length 0, length - 1 would turn into a huge
    // unsigned size.
    if (length < 1)
        return LIBUSB_ERROR_INVALID_PARAM;
    // One byte is kept for the terminator: "SDDC-FX3" into 5 bytes gives "SDDC" and returns 4. The
    // terminator is not counted.
    const std::size_t n = std::min(text->size(), static_cast<std::size_t>(length - 1));
    std::memcpy(data, text->data(), n);
    data[n] = 0;
    return static_cast<int>(n);
}

int LIBUSB_CALL libusb_control_transfer(libusb_device_handle* handle, uint8_t request_type, uint8_t bRequest,
                                        uint16_t wValue, uint16_t wIndex, unsigned char* data, uint16_t wLength,
                                        unsigned int timeout)
{
    std::lock_guard<std::mutex> guard(bus().lock);
    return control(handle, request_type, bRequest, wValue, wIndex, data, wLength, timeout);
}

struct libusb_transfer* LIBUSB_CALL libusb_alloc_transfer(int iso_packets)
{
    if (iso_packets < 0)
        return nullptr;
    const std::size_t size =
        sizeof(libusb_transfer) + sizeof(libusb_iso_packet_descriptor) * static_cast<std::size_t>(iso_packets);
    // Zeroed memory, so a new transfer starts with no flags, no callback and no buffer. The size
    // includes the isochronous descriptors that trail the struct.
    return static_cast<libusb_transfer*>(std::calloc(1, size));
}

void LIBUSB_CALL libusb_free_transfer(struct libusb_transfer* transfer)
{
    if (transfer == nullptr)
        return;
    {
        // Freeing a transfer libusb still holds is the caller's fault: counted, and
        // the transfer forgotten, so the stand-in itself never touches freed memory.
        Bus& b = bus();
        std::lock_guard<std::mutex> guard(b.lock);
        auto it = std::find_if(b.in_flight.begin(), b.in_flight.end(),
                               [&](const InFlight& f) { return f.transfer == transfer; });
        if (it != b.in_flight.end())
        {
            ++b.stats.bad_frees;
            b.in_flight.erase(it);
        }
    }
    // Outside the lock, as the transfer is no longer listed. With this flag the buffer must come
    // from malloc, since it is released with free.
    if ((transfer->flags & LIBUSB_TRANSFER_FREE_BUFFER) != 0)
        std::free(transfer->buffer);
    std::free(transfer);
}

int LIBUSB_CALL libusb_submit_transfer(struct libusb_transfer* transfer)
{
    Bus& b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    Dev* d = transfer->dev_handle->dev;
    // The refusals come before an outcome is taken, so a rejected submission neither uses up a
    // scripted result nor counts as submitted.
    for (const auto& f : b.in_flight)
        if (f.transfer == transfer)
            return LIBUSB_ERROR_BUSY;
    if (d->gone)
        return LIBUSB_ERROR_NO_DEVICE;
    if (d->submit_fail || transfer->type != LIBUSB_TRANSFER_TYPE_BULK)
        return LIBUSB_ERROR_IO;
    std::string outcome = d->stream.empty() ? "ok" : d->stream;
    if (!d->bulk.empty())
    {
        outcome = d->bulk.front();
        d->bulk.pop_front();
    }
    ++b.stats.submitted;
    b.stats.endpoint = transfer->endpoint;
    b.stats.length = transfer->length;
    b.stats.timeout = transfer->timeout;
    b.in_flight.push_back({transfer, outcome, false, clock_type::now()});
    // Wakes a thread already waiting for events, which would otherwise sleep until its time-out
    // with this transfer ready.
    b.events.notify_all();
    return 0;
}

// Only marks the transfer; the cancelled completion arrives through event handling. A transfer
// that would have succeeded still ends as cancelled if it was not collected yet. A second cancel,
// or one for a transfer not in flight, gives "not found".
int LIBUSB_CALL libusb_cancel_transfer(struct libusb_transfer* transfer)
{
    Bus& b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    for (auto& f : b.in_flight)
        if (f.transfer == transfer && !f.cancelled)
        {
            Dev* d = transfer->dev_handle->dev;
            f.cancelled = true;
            f.due = clock_type::now() + std::chrono::milliseconds(d->cancel_late_ms);
            // The delay serves one cancellation; later ones fall due at once.
            d->cancel_late_ms = 0;
            b.events.notify_all();
            return 0;
        }
    return LIBUSB_ERROR_NOT_FOUND;
}

// Completes every transfer of this context that is due (held ones only once
// cancelled), each callback run without the bus lock (it may submit again); with
// none due, waits for one at most the time-out.
int LIBUSB_CALL libusb_handle_events_timeout_completed(libusb_context* ctx, struct timeval* tv, int* completed)
{
    Bus& b = bus();
    std::unique_lock<std::mutex> guard(b.lock);
    auto is_ready = [&](const InFlight& f, clock_type::time_point now) {
        return f.transfer->dev_handle->context == ctx && (f.cancelled || f.outcome != "hold") && f.due <= now;
    };
    auto take_ready = [&] {
        std::vector<InFlight> out;
        const auto now = clock_type::now();
        for (auto it = b.in_flight.begin(); it != b.in_flight.end();)
        {
            if (is_ready(*it, now))
            {
                out.push_back(*it);
                // Taken off the list before any callback runs, or a callback submitting the same
                // transfer again would be told it is busy.
                it = b.in_flight.erase(it);
            }
            else
                ++it;
        }
        return out;
    };
    auto ready = take_ready();
    // A null time-out, or a completed flag already set, means collect what is ready and return
    // without waiting.
    if (ready.empty() && tv != nullptr && (completed == nullptr || *completed == 0))
    {
        const auto until = clock_type::now() + std::chrono::seconds(tv->tv_sec) + std::chrono::microseconds(tv->tv_usec);
        for (;;)
        {
            // A late cancellation falls due without anyone notifying.
            auto wake = until;
            // Worked out afresh on each pass, because a cancellation may have been added while
            // this thread slept.
            for (const auto& f : b.in_flight)
                if (f.transfer->dev_handle->context == ctx && f.cancelled)
                    wake = std::min(wake, f.due);
            // May wake early or for another context's transfer; the loop then looks again and goes
            // on until something is ready or the deadline passes.
            b.events.wait_until(guard, wake);
            ready = take_ready();
            if (!ready.empty() || clock_type::now() >= until)
                break;
        }
    }
    for (auto& f : ready)
        complete_one(f);
    // Submit, cancel and free all take this lock, so calling back with it held would deadlock.
    guard.unlock();
    // Nothing touches a transfer after its own callback returns, so the callback may free it.
    for (auto& f : ready)
        if (f.transfer->callback != nullptr)
            f.transfer->callback(f.transfer);
    return 0;
}

// The test's ADC signal for the device number that "add" returned: served
// cyclically from the next completion on. Returns 0, or -1 for no such device.
int fakeusb_signal(int device, const std::int16_t* samples, std::size_t count)
{
    Bus& b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    // Numbers start at 1. A count of 0 is accepted, even with null samples, and brings back the
    // running counter.
    if (device < 1 || static_cast<std::size_t>(device) > b.order.size() || (count > 0 && samples == nullptr))
        return -1;
    Dev* d = b.order[static_cast<std::size_t>(device) - 1];
    // Copied, so the caller's array need not outlive the call. The bits are kept as they are: a
    // sample of -1 is served as FFFFh.
    d->signal.assign(reinterpret_cast<const std::uint16_t*>(samples),
                     reinterpret_cast<const std::uint16_t*>(samples) + count);
    d->signal_pos = 0;
    return 0;
}

}  // extern "C"
