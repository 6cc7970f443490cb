/*
 * Builds one small module per tracker format as a byte vector, from header to sample data.
 * makeTrackerModule checks channels and rows, then hands the shape to one of four builders, each
 * appending fields in file order through its own Writer. Where a length or position is known only
 * later, the builder writes zeros, keeps their offset and patches them once the block is placed.
 * Readers find fields by position, so a missing or extra byte shifts what follows. commandRow
 * gives all four builders the same rows for the tempo command.
 */
#include "TrackerFormats.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace bassmod_test {
namespace {

constexpr int kSquareLength = 32; // samples: one period, looped
constexpr int kLevel = 64;        // of 127

// Grows a byte vector and keeps the low bits of each value, so negative numbers come out in two's
// complement. The put methods overwrite bytes already there and do not extend the vector.
class Writer {
  public:
    std::vector<std::uint8_t> bytes;

    std::size_t size() const { return bytes.size(); }
    void u8(int v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
    void le16(int v) {
        u8(v);
        u8(v >> 8);
    }
    void le32(std::uint32_t v) {
        le16(static_cast<int>(v & 0xffff));
        le16(static_cast<int>(v >> 16));
    }
    void be16(int v) {
        u8(v >> 8);
        u8(v);
    }
    // Cuts or zero-fills to exactly width bytes; a string that fills them gets no terminator, as
    // the four-letter tags need.
    void text(const char* s, std::size_t width) {
        const std::size_t n = std::min(std::strlen(s), width);
        bytes.insert(bytes.end(), s, s + n);
        zeros(width - n);
    }
    void zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); }
    void padTo(std::size_t multiple) {
        while (bytes.size() % multiple != 0)
            u8(0);
    }
    void putLe16(std::size_t at, int v) {
        bytes[at] = static_cast<std::uint8_t>(v);
        bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    void putLe32(std::size_t at, std::uint32_t v) {
        putLe16(at, static_cast<int>(v & 0xffff));
        putLe16(at + 2, static_cast<int>(v >> 16));
    }
    // Signed 8-bit square wave; `offset` 128 turns it into unsigned samples.
    void square(int offset = 0) {
        // With offset 128 the levels 64 and -64 become 192 and 64.
        for (int i = 0; i < kSquareLength; ++i)
            u8((i < kSquareLength / 2 ? kLevel : -kLevel) + offset);
    }
};

// Row 0 is left to the notes. With tempoCommandRows 3 the command falls on rows 1, 2 and 3; a
// larger count simply runs out with the callers' row loops.
bool commandRow(const TrackerShape& shape, int row) {
    return shape.tempoCommand >= 0 && row >= 1 && row < 1 + shape.tempoCommandRows;
}

// --- ProTracker ---------------------------------------------------------------------------
// Speed and tempo are pattern commands here (F below 32 sets the speed, from 32 the tempo).

std::vector<std::uint8_t> makeMod(const TrackerShape& shape) {
    Writer w;
    w.text("mod test", 20);
    w.text("square", 22);
    // Lengths are in 16-bit words in this format, so 32 bytes are stored as 16; the other builders
    // store bytes.
    w.be16(kSquareLength / 2);
    w.u8(0);  // finetune
    w.u8(64); // volume
    w.be16(0);
    w.be16(kSquareLength / 2);
    for (int s = 1; s < 31; ++s) {
        w.zeros(28);
        w.be16(1);
    }
    w.u8(1);   // orders
    w.u8(127); // restart byte
    w.zeros(128);
    // Other counts get a tag such as 6CHN; from ten channels on, the four-byte width cuts 10CHN to
    // 10CH.
    w.text(shape.channels == 4 ? "M.K." : (std::to_string(shape.channels) + "CHN").c_str(), 4);
    // The format has no row count, so all 64 rows are stored and a break ends a shorter pattern
    // early.
    for (int row = 0; row < 64; ++row)
        for (int ch = 0; ch < shape.channels; ++ch) {
            int period = 0, sample = 0, effect = 0, param = 0;
            if (row == 0 && ch < 2) {
                period = ch == 0 ? 428 : 214;
                sample = 1;
            }
            // Speed and tempo take channels 2 and 3 to stay clear of the notes, so each is written
            // only when the shape has that channel.
            if (row == 0 && ch == 2) effect = 0xf, param = shape.speed;
            if (row == 0 && ch == 3) effect = 0xf, param = shape.tempo;
            if (commandRow(shape, row) && ch == 0) effect = 0xf, param = shape.tempoCommand;
            // The break uses channel 1 because channel 0 may hold the tempo command on the same
            // row. The minimum of two rows keeps it off the note in row 0.
            if (row == shape.rows - 1 && ch == 1 && shape.rows < 64) effect = 0xd;
            w.u8((sample & 0xf0) | (period >> 8));
            w.u8(period);
            w.u8(((sample & 0x0f) << 4) | effect);
            w.u8(param);
        }
    w.square();
    return w.bytes;
}

// --- Scream Tracker 3 ---------------------------------------------------------------------

std::vector<std::uint8_t> makeS3m(const TrackerShape& shape) {
    Writer w;
    w.text("s3m test", 28);
    w.u8(0x1a);
    w.u8(16); // module type
    w.zeros(2);
    w.le16(2);      // orders: pattern 0 and the end marker
    w.le16(1);      // instruments
    w.le16(1);      // patterns
    w.le16(0);      // flags
    w.le16(0x1320); // created with version 3.20
    w.le16(2);      // unsigned samples
    w.text("SCRM", 4);
    w.u8(64); // global volume
    w.u8(shape.speed);
    w.u8(shape.tempo);
    w.u8(0x80 | 48); // stereo, master volume
    w.u8(0);         // click removal
    w.u8(0);         // no pan table
    w.zeros(8 + 2);
    // Even channels count up from 0 and odd ones from 8, so four channels give 0, 8, 1, 9; 255
    // marks an unused channel.
    for (int ch = 0; ch < 32; ++ch)
        w.u8(ch < shape.channels ? (ch % 2 == 0 ? ch / 2 : 8 + ch / 2) : 255);
    w.u8(0);
    w.u8(255);
    // Parapointers count 16-byte paragraphs, so each block they name must start on a multiple of
    // 16; hence the padding before every block.
    const std::size_t pointers = w.size();
    w.zeros(4); // instrument and pattern parapointers, filled in below
    w.padTo(16);

    const std::size_t instrument = w.size();
    w.u8(1); // a sample
    w.text("square.raw", 12);
    const std::size_t memseg = w.size();
    w.zeros(3);
    w.le32(kSquareLength);
    w.le32(0);
    w.le32(kSquareLength);
    w.u8(64); // volume
    w.u8(0);
    w.u8(0); // not packed
    w.u8(1); // looped
    w.le32(8363);
    w.zeros(12);
    w.text("square", 28);
    w.text("SCRS", 4);
    w.padTo(16);

    const std::size_t pattern = w.size();
    w.le16(0); // packed length, filled in below
    // The packed pattern covers 64 rows even after a break, and a zero byte ends each row, empty
    // or not.
    for (int row = 0; row < 64; ++row) {
        if (row == 0) {
            for (int ch = 0; ch < std::min(2, shape.channels); ++ch) {
                // The low five bits hold the channel; 0x20 says a note and an instrument follow,
                // 0x80 a command and its parameter.
                w.u8(0x20 | ch);
                w.u8(ch == 0 ? 0x40 : 0x50); // C-4, C-5
                w.u8(1);
            }
        }
        if (commandRow(shape, row)) {
            w.u8(0x80);
            // Commands are numbered from A = 1, so T is 20.
            w.u8('T' - 'A' + 1);
            w.u8(shape.tempoCommand);
        }
        if (row == shape.rows - 1 && shape.rows < 64) {
            w.u8(0x80 | 1);
            w.u8('C' - 'A' + 1); // pattern break
            w.u8(0);
        }
        w.u8(0);
    }
    // This length includes its own two bytes, unlike the one in makeIt.
    w.putLe16(pattern, static_cast<int>(w.size() - pattern));
    w.padTo(16);

    const std::size_t data = w.size();
    w.square(128);
    w.padTo(16);
    // The header ends at byte 102, so the instrument lands at 112 and is stored as 7; the pattern
    // at 192 is stored as 12.
    w.putLe16(pointers, static_cast<int>(instrument / 16));
    w.putLe16(pointers + 2, static_cast<int>(pattern / 16));
    // The sample's address is in paragraphs too, as a high byte followed by a little-endian low
    // word: offset 272 becomes 0, then 17.
    w.bytes[memseg] = static_cast<std::uint8_t>(data >> 20);
    w.putLe16(memseg + 1, static_cast<int>((data >> 4) & 0xffff));
    return w.bytes;
}

// --- FastTracker 2 ------------------------------------------------------------------------

std::vector<std::uint8_t> makeXm(const TrackerShape& shape) {
    Writer w;
    w.text("Extended Module: ", 17);
    w.text("xm test", 20);
    w.u8(0x1a);
    w.text("vortane", 20);
    w.le16(0x0104);
    // Counts its own 4 bytes, eight 16-bit fields and the 256-byte order table: 276.
    w.le32(20 + 256); // header size from here
    w.le16(1);        // song length
    w.le16(0);        // restart position
    w.le16(shape.channels);
    w.le16(1); // patterns
    w.le16(1); // instruments
    w.le16(1); // linear frequencies
    w.le16(shape.speed);
    w.le16(shape.tempo);
    w.zeros(256); // order table: pattern 0

    w.le32(9); // pattern header
    w.u8(0);
    w.le16(shape.rows);
    const std::size_t packedSize = w.size();
    w.le16(0);
    const std::size_t packed = w.size();
    for (int row = 0; row < shape.rows; ++row)
        for (int ch = 0; ch < shape.channels; ++ch) {
            // Cells carry no channel number and rows no end mark, so each cell needs at least one
            // byte; 0x80 alone is an empty one. Flags 0x01, 0x02, 0x08 and 0x10 announce note,
            // instrument, effect and parameter.
            if (row == 0 && ch < 2) {
                w.u8(0x80 | 0x01 | 0x02);
                w.u8(ch == 0 ? 49 : 61); // C-4, C-5
                w.u8(1);
            } else if (commandRow(shape, row) && ch == 0) {
                w.u8(0x80 | 0x08 | 0x10);
                w.u8(0xf); // speed below 32, tempo from 32
                w.u8(shape.tempoCommand);
            } else {
                w.u8(0x80);
            }
        }
    // Counts the packed cells only, not the 9-byte pattern header.
    w.putLe16(packedSize, static_cast<int>(w.size() - packed));

    const std::size_t instrument = w.size();
    w.le32(0); // header size, filled in below
    w.text("square", 22);
    w.u8(0);
    w.le16(1);  // samples
    w.le32(40); // sample header size
    w.zeros(96 + 48 + 48);
    w.zeros(2 + 6 + 2 + 4); // envelope points, sustain and loops, types, vibrato
    w.le16(0);              // fadeout
    w.zeros(22);
    // Comes to 263 bytes; the sample header must start right there, because a reader skips this
    // many to find it.
    w.putLe32(instrument, static_cast<std::uint32_t>(w.size() - instrument));
    w.le32(kSquareLength);
    w.le32(0);
    w.le32(kSquareLength);
    w.u8(64); // volume
    w.u8(0);  // finetune
    w.u8(1);  // forward loop, 8 bits
    w.u8(128);
    w.u8(0); // relative note
    w.u8(0);
    w.text("square", 22);
    int previous = 0; // sample data are stored as differences
    for (int i = 0; i < kSquareLength; ++i) {
        const int value = i < kSquareLength / 2 ? kLevel : -kLevel;
        // The stored bytes are 64, fifteen zeros, -128 and fifteen zeros; a running 8-bit sum
        // restores the wave.
        w.u8(value - previous);
        previous = value;
    }
    return w.bytes;
}

// --- Impulse Tracker ----------------------------------------------------------------------

std::vector<std::uint8_t> makeIt(const TrackerShape& shape) {
    Writer w;
    w.text("IMPM", 4);
    w.text("it test", 26);
    w.le16(0x1004);      // row highlight
    w.le16(2);           // orders: pattern 0 and the end marker
    w.le16(0);           // instruments: sample mode
    w.le16(1);           // samples
    w.le16(1);           // patterns
    w.le16(0x0214);      // created with
    w.le16(0x0214);      // compatible with
    w.le16(0x01 | 0x08); // stereo, linear slides
    w.le16(0);
    w.u8(128); // global volume
    w.u8(48);  // mixing volume
    w.u8(shape.speed);
    w.u8(shape.tempo);
    w.u8(128); // separation
    w.u8(0);
    w.le16(0);
    w.le32(0);
    w.le32(0);
    // Pan runs from 0 to 64, so 16 and 48 lie left and right of the centre; adding 128 disables
    // the channel.
    for (int ch = 0; ch < 64; ++ch)
        w.u8(ch < shape.channels ? (ch % 2 == 0 ? 16 : 48) : 128 | 32); // disabled beyond
    for (int ch = 0; ch < 64; ++ch)
        w.u8(64);
    w.u8(0);
    w.u8(255);
    // With no instruments the sample's pointer comes first, then the pattern's. Both are plain
    // file offsets, so no block needs padding.
    const std::size_t pointers = w.size();
    w.zeros(8);

    const std::size_t sample = w.size();
    w.text("IMPS", 4);
    w.text("square.raw", 12);
    w.u8(0);
    w.u8(64);          // global volume
    w.u8(0x01 | 0x10); // present, looped, 8 bits
    w.u8(64);          // volume
    w.text("square", 26);
    w.u8(0x01); // signed
    w.u8(32);   // default pan, off
    w.le32(kSquareLength);
    w.le32(0);
    w.le32(kSquareLength);
    w.le32(8363);
    w.le32(0);
    w.le32(0);
    const std::size_t dataPointer = w.size();
    w.le32(0);
    w.zeros(4); // vibrato

    const std::size_t pattern = w.size();
    w.le16(0); // packed length, filled in below
    w.le16(shape.rows);
    w.zeros(4);
    const std::size_t packed = w.size();
    for (int row = 0; row < shape.rows; ++row) {
        if (row == 0)
            for (int ch = 0; ch < std::min(2, shape.channels); ++ch) {
                // Channels count from 1 here, and the top bit says a mask byte follows: 0x01 for a
                // note, 0x02 an instrument, 0x08 a command.
                w.u8(0x80 | (ch + 1));
                w.u8(0x01 | 0x02);
                // The 8363 Hz rate belongs to C-5 in this format and to C-4 in makeS3m, so the
                // pitches agree though the note names differ.
                w.u8(ch == 0 ? 60 : 72); // C-5, C-6
                w.u8(1);
            }
        if (commandRow(shape, row)) {
            w.u8(0x80 | 1);
            w.u8(0x08);
            w.u8('T' - 'A' + 1);
            w.u8(shape.tempoCommand);
        }
        w.u8(0);
    }
    // Leaves out the 8-byte pattern header: 16 rows without a tempo command take 8 + 16 = 24
    // bytes.
    w.putLe16(pattern, static_cast<int>(w.size() - packed));

    const std::size_t data = w.size();
    w.square();
    w.putLe32(pointers, static_cast<std::uint32_t>(sample));
    w.putLe32(pointers + 4, static_cast<std::uint32_t>(pattern));
    w.putLe32(dataPointer, static_cast<std::uint32_t>(data));
    return w.bytes;
}

} // namespace

const char* formatName(TrackerFormat format) {
    switch (format) {
    case TrackerFormat::Mod:
        return "mod";
    case TrackerFormat::S3m:
        return "s3m";
    case TrackerFormat::Xm:
        return "xm";
    case TrackerFormat::It:
        return "it";
    }
    return "?";
}

std::vector<std::uint8_t> makeTrackerModule(TrackerFormat format, const TrackerShape& shape) {
    // Two channels hold the two notes, and two rows leave room for a command after them; 64 rows
    // are the most a MOD or S3M pattern stores. Speed, tempo and the command value are not
    // checked, only cut to the width of their fields.
    if (shape.channels < 2 || shape.channels > 32 || shape.rows < 2 || shape.rows > 64)
        throw std::invalid_argument("tracker shape out of range");
    switch (format) {
    case TrackerFormat::Mod:
        return makeMod(shape);
    case TrackerFormat::S3m:
        return makeS3m(shape);
    case TrackerFormat::Xm:
        return makeXm(shape);
    case TrackerFormat::It:
        return makeIt(shape);
    }
    // Reached only by a value outside the enumeration, such as one made by a cast.
    throw std::invalid_argument("unknown tracker format");
}

} // namespace bassmod_test
