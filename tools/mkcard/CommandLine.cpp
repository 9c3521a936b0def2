/*
 * Turns the command-line arguments into a command value and reports bad input by throwing
 * MkcardError. Nothing is written to a card or file here. A recording specification is read item
 * by item into a CardRecording, and its sensor samples are generated only after the last item.
 * Recordings without a slot number keep 0 until recordingSlots() is given the card's slot count
 * and places them. The help text repeats the accepted ranges and defaults by hand.
 */
#include "mkcard/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <sstream>

namespace mkcard::cli {
namespace {

// Being marked noreturn, it lets the callers go on without a return value after a failed check.
[[noreturn]] void bad(const std::string& message) { throw MkcardError(message); }

// Reads a whole text as decimal, or as hexadecimal after 0x, and accepts it only between low and
// high, both included. A leading zero does not mean octal: "010" is 10.
long long parseInteger(const std::string& text, const std::string& what, long long low, long long high) {
    long long value = 0;
    int base = 10;
    std::string digits = text;
    if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0) {
        base = 16;
        // The prefix has to go because std::from_chars does not accept it, even in base 16.
        digits = digits.substr(2);
    }
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // The end must be reached, so "12x" is refused. A value too large for long long sets the error
    // and is reported as not a number, before the range is looked at. A bare "0x" leaves no digits
    // and fails too.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        bad(what + " \"" + text + "\" is not a number");
    if (value < low || value > high)
        bad(what + " " + text + " is outside " + std::to_string(low) + ".." + std::to_string(high));
    return value;
}

// An empty text gives no parts, and a separator at the end adds none: "a:b:" gives two. An empty
// part in the middle is kept, so "a::b" gives three.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// Since 'x' is the separator, neither number can be given in hexadecimal: "0x280x480" splits into
// three parts and is refused.
PictureSize parsePictureSize(const std::string& text) {
    const auto parts = split(text, 'x');
    if (parts.size() != 2) bad("picture size \"" + text + "\" is not WIDTHxHEIGHT");
    return {static_cast<int>(parseInteger(parts[0], "picture width", 96, 4096)),
            static_cast<int>(parseInteger(parts[1], "picture height", 32, 4096))};
}

// The letters are the enumerators' own values, so a checked character is cast directly. An empty
// text gives an empty pattern, which parseRecording() treats like no gps item.
std::vector<GpsStatus> parseGpsPattern(const std::string& text) {
    std::vector<GpsStatus> pattern;
    for (char c : text) {
        if (c != 'A' && c != 'B' && c != 'C' && c != 'V')
            bad("GPS status '" + std::string(1, c) + "' is not one of A, B, C, V");
        pattern.push_back(static_cast<GpsStatus>(c));
    }
    return pattern;
}

// Reads KIND or KIND:NUMBER[:NUMBER] and sets only the fields of that kind, so several damage
// items in one recording add up. "short:3:10" sets second 3 and 10 frames, while "short:3" leaves
// the frame count at its default.
void parseDamage(const std::string& text, CardRecording& r) {
    const auto parts = split(text, ':');
    // An empty text splits into no parts, so the text itself stands in and ends up as unknown
    // damage.
    const std::string& kind = parts.empty() ? text : parts[0];
    auto number = [&](size_t i, const char* what) {
        if (parts.size() <= i) bad("damage " + kind + " needs a " + what);
        return static_cast<int>(parseInteger(parts[i], what, 0, kMaxFrameCodeNumber));
    };
    RecordingDamage& d = r.spec.damage;
    if (kind == "noindex")
        d.noIndex = true;
    else if (kind == "cut")
        d.movieListCutAtFrame = number(1, "frame");
    else if (kind == "misaligned")
        d.misalignedFrame = number(1, "frame");
    else if (kind == "duplicate")
        d.duplicateFrame = number(1, "frame");
    else if (kind == "short") {
        d.shortSecond = number(1, "second");
        if (parts.size() > 2) d.shortSecondFrames = number(2, "frame count");
    } else if (kind == "deleted")
        r.deleted = true;
    else
        bad("unknown damage \"" + text + "\"");
}

// Moves i on to the value, so the caller's loop steps past it on its next round. Whatever follows
// the option is taken as its value, even when it starts with dashes.
std::string takeValue(const std::vector<std::string>& args, size_t& i) {
    if (i + 1 >= args.size()) bad("option " + args[i] + " needs a value");
    return args[++i];
}

}  // namespace

// Reads a size in bytes with an optional binary suffix: "4160M" is 4160 * 1048576 = 4362076160.
// Zero is refused, which keeps 0 in CardOptions free to mean that no size was given. Whether the
// size is a multiple of 512 is left to Card::create().
uint64_t parseSize(const std::string& text) {
    if (text.empty()) bad("empty size");
    uint64_t unit = 1;
    std::string digits = text;
    switch (text.back()) {
    case 'K':
    case 'k':
        unit = 1ull << 10;
        break;
    case 'M':
    case 'm':
        unit = 1ull << 20;
        break;
    case 'G':
    case 'g':
        unit = 1ull << 30;
        break;
    default:
        break;
    }
    // The last character is removed only when it was a suffix; otherwise it is a digit of the
    // number.
    if (unit != 1) digits.pop_back();
    return static_cast<uint64_t>(parseInteger(digits, "size", 1, 1ll << 50)) * unit;
}

// Builds a recording from key=value items in any order. A repeated key replaces the earlier value,
// except that usr blocks are appended and different kinds of damage add up. An empty text leaves
// all defaults in place, including the generated G-sensor and IQ data.
CardRecording parseRecording(const std::string& text) {
    CardRecording r;
    // -1 stands for no braking, because second 0 is a valid time for it.
    int brakeSeconds = -1;
    std::vector<GpsStatus> gpsPattern;
    bool gsensor = true;
    bool iq = true;
    for (const auto& item : split(text, ',')) {
        // Only the first equals sign divides the item, so a value may contain further ones.
        const auto eq = item.find('=');
        if (eq == std::string::npos) bad("recording item \"" + item + "\" is not key=value");
        const std::string key = item.substr(0, eq);
        const std::string value = item.substr(eq + 1);
        if (key == "slot")
            r.slot = static_cast<int>(parseInteger(value, "slot", 1, kMaxTableEntries));
        else if (key == "start")
            r.spec.start = DateTime::parse(value);
        else if (key == "frames")
            r.spec.frames = static_cast<int>(parseInteger(value, "frame count", 0, kMaxFrameCodeNumber));
        else if (key == "fps")
            r.spec.fps = static_cast<int>(parseInteger(value, "frame rate", 1, 60));
        else if (key == "size")
            r.spec.size = parsePictureSize(value);
        else if (key == "group")
            r.spec.group = static_cast<int>(parseInteger(value, "group", 0, 255));
        else if (key == "lock")
            r.lockFlags = static_cast<uint8_t>(parseInteger(value, "lock flags", 0, 255));
        else if (key == "gps")
            gpsPattern = parseGpsPattern(value);
        else if (key == "gsensor")
            gsensor = value != "no";
        else if (key == "iq")
            iq = value != "no";
        else if (key == "brake")
            brakeSeconds = static_cast<int>(parseInteger(value, "braking time", 0, 86400));
        else if (key == "tone")
            r.spec.toneHz = static_cast<double>(parseInteger(value, "tone frequency", 1, 8000));
        else if (key == "damage")
            parseDamage(value, r);
        else if (key == "usr") {
            // Blocks are separated by slashes because the comma already separates the items.
            // "2:100/5:40" puts 100 bytes behind chunk 2 and 40 behind chunk 5.
            for (const auto& block : split(value, '/')) {
                const auto parts = split(block, ':');
                if (parts.size() != 2) bad("user block \"" + block + "\" is not CHUNK:LENGTH");
                r.spec.userBlocks.push_back({static_cast<int>(parseInteger(parts[0], "audio chunk", 0, 1 << 20)),
                                             static_cast<int>(parseInteger(parts[1], "user block length", 0, 0xFFFF))});
            }
        } else
            bad("unknown recording key \"" + key + "\"");
    }
    // Samples depend on the start, the frame rate and the frame count, so they wait until all
    // items are read; "gps=A" may come before "fps=15". Only whole seconds count for GPS: 45
    // frames at 30 fps give 1, and fewer than 30 give 0.
    const int seconds = r.spec.fps > 0 ? r.spec.frames / r.spec.fps : 0;
    if (!gpsPattern.empty())
        r.spec.gps = gpsSamplesAlong(Route::cityDrive(), 0, r.spec.start, r.spec.fps, seconds, gpsPattern);
    GSensorTrace trace;
    if (brakeSeconds >= 0) trace.brakingAt.push_back(brakeSeconds);
    // With gsensor=no the trace is dropped, and a brake item then has no effect.
    if (gsensor) r.spec.gsensor = gsensorSamples(trace, 0, r.spec.fps, r.spec.frames);
    if (iq) r.spec.iq = iqRecords(r.spec.fps, r.spec.frames);
    // Comes last so that it sees the finished specification, with the samples and user blocks in
    // it.
    validate(r.spec);
    return r;
}

// The first argument picks the command and the second must be the output file; options are
// accepted only after it. The name is checked first, so a mistyped command is reported as such and
// not as a missing file. The first bad argument ends parsing, so the caller gets either a complete
// command or an exception.
Command parse(const std::vector<std::string>& args) {
    if (args.empty()) bad("no command given (try mkcard --help)");
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") return HelpCommand{};
    // The version request must stand alone. With more arguments it falls through and is refused as
    // an unknown command.
    if (args[0] == "--version" && args.size() == 1) return VersionCommand{};
    const std::string& name = args[0];
    if (name != "card" && name != "avi" && name != "demo") bad("unknown command \"" + name + "\" (try mkcard --help)");
    if (args.size() < 2 || args[1].rfind("--", 0) == 0) bad("mkcard " + name + " needs an output file");
    const std::string output = args[1];

    if (name == "demo") {
        if (args.size() > 2) bad("mkcard demo takes no options, got \"" + args[2] + "\"");
        return DemoCommand{output};
    }
    if (name == "card") {
        // Size and slot count start at 0, which Card::create() reads as not given. Recordings are
        // kept in the order of the arguments, and recordingSlots() relies on that order. Whether
        // the named slots exist on the card cannot be told yet, as the size option may follow.
        CardCommand c{output, {}, {}, std::nullopt};
        for (size_t i = 2; i < args.size(); ++i) {
            const std::string& a = args[i];
            if (a == "--size")
                c.options.size = parseSize(takeValue(args, i));
            else if (a == "--slots")
                c.options.slots = static_cast<int>(parseInteger(takeValue(args, i), "slot count", 1, kMaxTableEntries));
            else if (a == "--timezone")
                c.options.settings.timeZoneHours =
                    static_cast<int>(parseInteger(takeValue(args, i), "time zone", -12, 12));
            else if (a == "--password")
                c.options.settings.passwordDigest = passwordDigest(takeValue(args, i));
            else if (a == "--recording")
                c.recordings.push_back(parseRecording(takeValue(args, i)));
            else if (a == "--gpslog")
                c.gpsLogSlot = static_cast<int>(parseInteger(takeValue(args, i), "GPS log slot", 1, kMaxTableEntries));
            else
                bad("unknown option \"" + a + "\" for mkcard card");
        }
        return c;
    }
    AviCommand c{output, {}};
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--recording") {
            const CardRecording r = parseRecording(takeValue(args, i));
            // A repeated option replaces the whole earlier specification. The lock flags have no
            // lock map to go to in a single file, so they become the vendor header's protection
            // value.
            c.spec.recording = r.spec;
            c.spec.vendor.protection = r.lockFlags;
        } else if (a == "--vendor-header") {
            const std::string kind = takeValue(args, i);
            if (kind == "full")
                c.spec.vendorHeaderLength = 36;
            else if (kind == "old")
                c.spec.vendorHeaderLength = 32;
            else if (kind == "none")
                c.spec.vendorHeaderLength = 0;
            else
                bad("vendor header \"" + kind + "\" is not full, old or none");
        } else if (a == "--no-side-chunks")
            c.spec.sideChunks = false;
        else
            bad("unknown option \"" + a + "\" for mkcard avi");
    }
    return c;
}

// Returns one slot per recording, in the same order. On a card of 8 slots, three recordings
// without a number get 7, 8 and 1; with the GPS log in slot 8 they get 7, 1 and 2. Named slots are
// returned as given, and two recordings may name the same one.
std::vector<int> recordingSlots(const CardCommand& command, int slotCount) {
    // The named slots are collected before any is handed out, so an automatic choice cannot take a
    // slot that a later recording names. With 8 slots, an unnumbered recording followed by slot=7
    // goes into 8.
    std::set<int> taken;
    for (const CardRecording& r : command.recordings)
        if (r.slot > 0) taken.insert(r.slot);
    if (command.gpsLogSlot) taken.insert(*command.gpsLogSlot);
    std::vector<int> slots;
    // The search starts one past this value, so it begins with the last slot but one. The lower
    // bound of 0 makes a card with a single slot begin at slot 1.
    int previous = std::max(slotCount - 2, 0);
    for (const CardRecording& r : command.recordings) {
        int slot = r.slot;
        for (int tried = 0; slot == 0; ++tried) {
            // After slotCount tries each slot has been looked at once, so none is free. With a
            // slot count of 0 this triggers at once, before the division below.
            if (tried == slotCount)
                bad("no free slot left for recording " + std::to_string(slots.size() + 1) + " on a card of " +
                    std::to_string(slotCount) + " slots");
            const int next = previous % slotCount + 1;
            // The insert both tests and reserves the slot: it reports false when the slot was
            // already taken, and the search moves on.
            if (taken.insert(next).second) slot = next;
            previous = next;
        }
        slots.push_back(slot);
        // A named slot moves the starting point too, so an unnumbered recording after slot=3 is
        // tried in slot 4 first.
        previous = slot;
    }
    return slots;
}

// The text is a string literal, so the pointer stays valid for the whole run and must not be
// freed. Its ranges and defaults are typed out, not taken from the constants: 256 slots matches
// kMaxTableEntries and 4160M matches kDefaultCardSize. A change to a limit, key or option above
// has to be repeated here.
const char* usage() {
    return R"(mkcard - recorder simulator: writes card images and AVI files the way the
two-camera car video recorder does.

Usage:
  mkcard card OUT.img [--size SIZE] [--slots N] [--timezone H] [--password TEXT]
                      [--recording SPEC]... [--gpslog SLOT]
  mkcard avi OUT.avi [--recording SPEC] [--vendor-header full|old|none]
                     [--no-side-chunks]
  mkcard demo OUT.img
  mkcard --help
  mkcard --version

mkcard card   Formats a sparse card image in the recorder's layout (first
              volume "KVFSFATDISK", recorder volume at 128 MiB, recording
              table PICT0001..., lock map, volume information and settings
              sectors) and writes recordings into its 128 MiB slots.
  --size SIZE       card size in bytes, K/M/G suffixes allowed (default
                    4160M, 31 slots; with --slots, the smallest card that
                    holds them)
  --slots N         number of table entries, 1..256 (default: all that fit)
  --timezone H      time zone hours in the settings sector, -12..12 (default 8)
  --password TEXT   store the MD5 digest of TEXT as the card password
  --recording SPEC  one recording (repeatable), see SPEC below
  --gpslog SLOT     put a GPS log (three days of drives) into SLOT

mkcard avi    Writes one AVI file as the PC side holds it (backup layout:
              MJPEG "00db", 16160 Hz 16-bit PCM "01wb", "idx1", then the
              vendor chunks "gps1", "gsrh", "gsr1", "iqdh", "iqd1", "kvh1").
  --recording SPEC        the recording (slot and damage keys are ignored;
                          lock sets the vendor header's protection flags)
  --vendor-header KIND    full (36-byte "kvh1", default), old (32 bytes),
                          none (no "kvh1")
  --no-side-chunks        leave out "gps1", "gsrh"/"gsr1", "iqdh"/"iqd1"

mkcard demo   Writes a realistic demo card, one the recorder has gone round
              once: five groups of one-minute recordings over two days, one
              locked group, a group that wraps around the end of the table, a
              reused group number, one recording without index, a city drive
              with GPS and hard braking, and the GPS log in the last slot.

SPEC is a comma-separated list of key=value items:
  slot=N          slot number (default: the slot after the previous recording,
                  round the table; the first recording goes into the last slot
                  but one, so recordings wrap around the end of the table as
                  on a card the recorder has gone round; slots named by slot=
                  or --gpslog are passed over)
  start=YYYY-MM-DDTHH:MM:SS   start time (default 2024-05-17T08:30:00)
  frames=N        video frames (default 30)
  fps=N           frame rate: 15, 25 or 30 (default 30)
  size=WxH        640x480 (default), 1280x720, 1280x480, 1440x240, 1440x288,
                  720x240, 720x288, 640x360; 1280x480 and 1440x* hold two
                  cameras side by side
  group=N         the recorder's group field 0..255 (default 0: drives left at
                  the default share one group number, as the recorder reuses
                  its numbers); the report prints it as "group field N". The
                  player numbers its groups itself, in time order ('group' in
                  orbplayer-cli list, which shows this field as rec.group)
  lock=FLAGS      lock-map flags, e.g. 0x08 (default 0)
  gps=PATTERN     one GPS sample per second along the demo route, statuses
                  taken in turn from PATTERN (letters A, B, C, V)
  gsensor=no      no G-sensor samples (default: 10 per second)
  brake=SECONDS   hard-braking event in the G-sensor trace at SECONDS
  iq=no           no IQ records (default: one per second)
  tone=HZ         audio tone frequency (default 1000)
  usr=C:L[/C:L]   "USR1" user block of length L behind audio chunk C
  damage=KIND     noindex (power cut), cut:F (movie list ends at frame F),
                  misaligned:F (frame F's chunk off the sector grid),
                  duplicate:F (frame F's index entry repeats frame F-1),
                  short:S[:N] (audio chunk of second S after N=23 frames),
                  deleted (header sector zeroed)
  Example: --recording slot=2,frames=900,fps=15,size=1280x480,group=1,gps=AAV

Exit codes: 0 done, 1 writing failed (file or encoder error), 2 bad arguments.
)";
}

}  // namespace mkcard::cli
