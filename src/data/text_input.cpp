#include "data/text_input.h"

#include "files/files.h"
#include "system/errors.h"
#include "system/signals.h"

namespace quimbret {

namespace {

constexpr int EndOfData = -1;
constexpr int CtrlZ = 26;
constexpr int Nul = 0;
constexpr int Cr = 13;
constexpr int Lf = 10;
constexpr int Blank = 32;
constexpr int Quote = 34;
constexpr int Comma = 44;
constexpr size_t ReadBufferSize = size_t{64} * 1024;

// An unquoted item cleaned while its bytes are collected, keeping at most a number of bytes:
// leading blanks and TABs go; a quote then starts a quoted text that ends at the next quote;
// otherwise trailing blanks (not TABs) go. What lies beyond the kept bytes is only looked at
// to know whether the blanks at the end of the kept bytes are trailing ones.
class UnquotedItem {
  public:
    explicit UnquotedItem(size_t keep) : keep_(keep) {}

    // Takes the next collected byte.
    void Add(char c) {
        if (!started_) {
            if (c == ' ' || c == '\t') return;
            started_ = true;
            if (c == '"') {
                quoted_ = true;
                return;
            }
        }
        if (quoted_) {
            if (closed_) return;
            if (c == '"') {
                closed_ = true;
            } else if (text_.size() < keep_) {
                text_ += c;
            }
            return;
        }
        if (text_.size() < keep_) {
            text_ += c;
        } else if (c != ' ') {
            moreBeyond_ = true;
        }
    }

    // The cleaned item.
    std::string Finish() {
        if (!quoted_ && !moreBeyond_) text_.erase(text_.find_last_not_of(' ') + 1);
        return std::move(text_);
    }

  private:
    size_t keep_;
    std::string text_;
    bool started_ = false;    // a byte other than a blank or a TAB was seen
    bool quoted_ = false;     // that byte was a quote
    bool closed_ = false;     // the quoted text's closing quote was seen
    bool moreBeyond_ = false; // a byte other than a blank came after the kept bytes
};

} // namespace

// The open file (or the bytes in memory), the unread bytes and the end-of-data state.
struct TextInputFile::Impl {
    FileHandle file;
    std::string buffer;
    size_t pos = 0;
    bool ended = false; // once true, the data has ended for good

    // The next byte of the data without consuming it, or EndOfData.
    int Peek() {
        if (ended) return EndOfData;
        if (pos == buffer.size() && !Refill()) {
            ended = true;
            return EndOfData;
        }
        const int c = static_cast<unsigned char>(buffer[pos]);
        if (c == CtrlZ) {
            ended = true;
            return EndOfData;
        }
        return c;
    }

    // Consumes the byte Peek returned.
    void Advance() { ++pos; }

    // Takes the next byte, or EndOfData.
    int Take() {
        const int c = Peek();
        if (c != EndOfData) Advance();
        return c;
    }

    // Reads the next block of the file into the buffer; false at the physical end. A
    // terminating signal is acted on between blocks, so a huge file never delays it.
    bool Refill() {
        if (!file.IsOpen()) return false;
        ThrowIfSignalled();
        buffer.resize(ReadBufferSize);
        const size_t n = ReadNext(file.fd(), buffer.data(), buffer.size());
        buffer.resize(n);
        pos = 0;
        return n > 0;
    }

    // Skips blanks (byte 32 only).
    void SkipBlanks() {
        while (Peek() == Blank)
            Advance();
    }

    // Reads a quoted item after its opening quote, and what may follow the closing quote;
    // keeps at most keep bytes of it.
    std::string QuotedItem(size_t keep) {
        std::string item;
        for (int c = Take(); c != EndOfData && c != Quote; c = Take())
            if (c != Nul && item.size() < keep) item += static_cast<char>(c);
        SkipBlanks();
        const int next = Peek();
        if (next == Comma) {
            Advance();
        } else if (next == Cr) {
            Advance();
            if (Peek() == Lf) Advance();
        }
        return item;
    }

    // Collects the bytes of an unquoted item up to a comma, a line end or the end of data,
    // cleaning them as they come.
    std::string CollectUnquoted(size_t keep) {
        UnquotedItem text(keep);
        bool afterDiscardedLf = false;
        for (int c = Take(); c != EndOfData; c = Take()) {
            if (c == Comma) break;
            if (c == Nul) continue;
            if (c == Lf) {
                afterDiscardedLf = true;
                continue;
            }
            if (c == Cr) {
                if (afterDiscardedLf) {
                    afterDiscardedLf = false;
                    continue;
                }
                if (Peek() == Lf) Advance();
                break;
            }
            afterDiscardedLf = false;
            text.Add(static_cast<char>(c));
        }
        return text.Finish();
    }
};

// Wraps an open source of bytes.
TextInputFile::TextInputFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Takes over another text file.
TextInputFile::TextInputFile(TextInputFile&&) noexcept = default;
// Takes over another text file, releasing the one held.
TextInputFile& TextInputFile::operator=(TextInputFile&&) noexcept = default;
// Releases the file.
TextInputFile::~TextInputFile() = default;

// Opens a file by its name for reading.
TextInputFile TextInputFile::Open(std::string_view name) {
    auto impl = std::make_unique<Impl>();
    impl->file = OpenForReading(name);
    return TextInputFile(std::move(impl));
}

// A text file over bytes in memory.
TextInputFile TextInputFile::FromBytes(std::string bytes) {
    auto impl = std::make_unique<Impl>();
    impl->buffer = std::move(bytes);
    return TextInputFile(std::move(impl));
}

// True when the next byte is the end of data; consumes nothing.
bool TextInputFile::AtEndOfFile() {
    return impl_->Peek() == EndOfData;
}

// Returns the next line: CR or CR LF ends it, a lone LF and an LF CR pair belong to it. Only
// its first keep bytes are kept.
std::string TextInputFile::ReadFileLine(size_t keep) {
    std::string line;
    bool afterLf = false;
    for (int c = impl_->Take(); c != EndOfData; c = impl_->Take()) {
        if (c == Nul) continue;
        if (c == Cr && !afterLf) {
            if (impl_->Peek() == Lf) impl_->Advance();
            break;
        }
        afterLf = (c == Lf);
        if (line.size() < keep) line += static_cast<char>(c);
    }
    return line;
}

// Returns the next item of the catalogue's comma-separated format, keeping at most keep bytes.
std::string TextInputFile::ReadFileItem(size_t keep) {
    impl_->SkipBlanks();
    const int first = impl_->Peek();
    if (first == EndOfData) throw Failure(ErrorCode::InputPastEndOfFile);
    if (first == Quote) {
        impl_->Advance();
        return impl_->QuotedItem(keep);
    }
    return impl_->CollectUnquoted(keep);
}

// Releases the file; later reads find the end of data.
void TextInputFile::Close() {
    impl_->ended = true;
    impl_->file.Close();
}

} // namespace quimbret
