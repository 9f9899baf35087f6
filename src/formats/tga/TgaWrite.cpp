// TGA writer: uncompressed and run-length true-colour files from premultiplied buffers of either
// row order, written in large blocks; a regular target file is replaced only by a complete file.
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "image/Constants.h"
#include "system/Kernels.h"
#include "system/HugePages.h"
#include "system/Parallel.h"
#include "formats/SafeOutput.h"
#include "formats/tga/TgaInternal.h"

namespace {

const size_t c_blockBytes = size_t(2) << 20;
const uint64_t c_writeBackBytes = uint64_t(8) << 20;
const char c_imageId[] = "written with vexelkit";
const unsigned c_imageIdLength = sizeof(c_imageId) - 1;  // no terminating zero in the file
const unsigned c_maxPacket = 128;

int Fail(int error) {
    tga_set_error(error);
    return 0;
}

// Collects the file's bytes in a block and hands each full block to a file descriptor or to
// memory.  A file's blocks are written by one writer thread, started with the first block,
// while the next block fills (two blocks take turns), so converting and writing overlap.  After
// a failed write it keeps failing.
class Tga_Output {
public:
    Tga_Output(int fd, bool write_back) : fd_(fd), memory_(nullptr), write_back_(write_back) {}
    explicit Tga_Output(std::vector<unsigned char>* memory) : fd_(-1), memory_(memory) {}
    ~Tga_Output() {
        Wait_For_Write();
        if (writer_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                stopping_ = true;
            }
            changed_.notify_all();
            writer_.join();
        }
        std::free(blocks_[0]);
    }
    Tga_Output(const Tga_Output&) = delete;
    Tga_Output& operator=(const Tga_Output&) = delete;

    // Blocks of at most 2 MiB and at most the given size, which must hold any one Reserve; the
    // two lie side by side, on large pages when they are that big.
    bool Allocate(uint64_t at_most) {
        capacity_ = at_most < c_blockBytes ? static_cast<size_t>(at_most) : c_blockBytes;
        blocks_[0] = Malloc_Huge(2 * capacity_);
        blocks_[1] = blocks_[0] != nullptr ? blocks_[0] + capacity_ : nullptr;
        return blocks_[0] != nullptr;
    }

    // Room for count bytes (at most one block) at the returned position; null after a failure.
    unsigned char* Reserve(size_t count) {
        if (used_ + count > capacity_ && !Flush()) return nullptr;
        return failed_ ? nullptr : blocks_[current_] + used_;
    }
    void Commit(size_t count) { used_ += count; }
    size_t Capacity() const { return capacity_; }

    bool Append(const unsigned char* bytes, size_t count) {
        unsigned char* at = Reserve(count);
        if (at == nullptr) return false;
        std::memcpy(at, bytes, count);
        Commit(count);
        return true;
    }

    // Sends the filled part of the block on its way and switches to the other block.
    bool Flush() {
        Wait_For_Write();
        if (failed_) return false;
        unsigned char* block = blocks_[current_];
        const size_t bytes = used_;
        if (memory_ != nullptr) {
            memory_->insert(memory_->end(), block, block + bytes);
        } else if (bytes > 0) {
            if (!writer_.joinable()) {
                try {
                    writer_ = std::thread([this]() { Write_Blocks(); });
                } catch (...) {
                    // No thread to be had: write here.
                }
            }
            if (writer_.joinable()) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    pending_block_ = block;
                    pending_bytes_ = bytes;
                    writing_ = true;
                }
                changed_.notify_all();
            } else {
                failed_ = !Write_All(fd_, block, bytes);
            }
        }
        current_ = 1 - current_;
        used_ = 0;
        return !failed_;
    }

    // Writes what is left and waits until everything is written; false if anything failed.
    bool Finish() {
        Flush();
        Wait_For_Write();
        return !failed_;
    }

private:
    // Sends what was written so far on to the disk in the background, a few blocks at a time,
    // so that little is left to do when the file is put in place of an existing one (the file
    // system writes out a file renamed over another at once).  A new file skips it: there it
    // only costs time.
    void Start_Write_Back(size_t bytes) {
        written_ += bytes;
        if (!write_back_ || written_ - written_back_ < c_writeBackBytes) return;
        sync_file_range(fd_, static_cast<off_t>(written_back_), static_cast<off_t>(written_ - written_back_),
                        SYNC_FILE_RANGE_WRITE);
        written_back_ = written_;
    }

    // The writer thread: writes each block handed over until told to stop.
    void Write_Blocks() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this]() { return writing_ || stopping_; });
            if (!writing_) return;
            const unsigned char* block = pending_block_;
            const size_t bytes = pending_bytes_;
            lock.unlock();
            const bool ok = Write_All(fd_, block, bytes);
            Start_Write_Back(bytes);
            const int system_error = ok ? 0 : Last_System_Error();
            lock.lock();
            if (!ok) {
                write_ok_ = false;
                system_error_ = system_error;
            }
            writing_ = false;
            changed_.notify_all();
        }
    }

    void Wait_For_Write() {
        if (!writer_.joinable()) return;
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this]() { return !writing_; });
        if (!write_ok_) {
            failed_ = true;
            // The reason the writer's thread met, for this thread's message.
            if (system_error_ != 0) Note_System_Error(system_error_);
        }
    }

    int fd_;
    std::vector<unsigned char>* memory_;
    unsigned char* blocks_[2] = {nullptr, nullptr};
    int current_ = 0;
    size_t capacity_ = 0;
    size_t used_ = 0;
    bool failed_ = false;
    int system_error_ = 0;  // guarded by mutex_
    std::thread writer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    const unsigned char* pending_block_ = nullptr;  // the block handed to the writer thread
    size_t pending_bytes_ = 0;
    bool writing_ = false;   // a block is handed over and not yet written
    bool stopping_ = false;
    bool write_ok_ = true;
    bool write_back_ = false;
    uint64_t written_ = 0;
    uint64_t written_back_ = 0;
};

// Turns one buffer row into file pixels: blue, green, red (and alpha), colour divided by alpha
// through the writer's table, by the row kernel of the path in use.
void Convert_Row(const unsigned char* source, unsigned width, unsigned format, unsigned char* out) {
    if (format == TGA_FORMAT_RGB) {
        for (unsigned x = 0; x < width; ++x, source += 3, out += 3) {
            out[0] = source[2];
            out[1] = source[1];
            out[2] = source[0];
        }
        return;
    }
    Kernels().tga_unpremultiply(source, width, out);
}

bool Write_Header(Tga_Output& output, unsigned width, unsigned height, unsigned format, bool run_length) {
    const unsigned char header[18] = {
        static_cast<unsigned char>(c_imageIdLength),
        0,                                          // no colour map
        static_cast<unsigned char>(run_length ? 10 : 2),
        0, 0,                                       // colour-map first entry index
        0, 0,                                       // colour-map length
        0,                                          // colour-map entry size
        0, 0,                                       // X origin
        0, 0,                                       // Y origin
        static_cast<unsigned char>(width & 255), static_cast<unsigned char>(width >> 8),
        static_cast<unsigned char>(height & 255), static_cast<unsigned char>(height >> 8),
        static_cast<unsigned char>(8 * format),     // pixel depth
        static_cast<unsigned char>(format == TGA_FORMAT_RGBA ? 8 : 0),  // alpha bits, bottom-left
    };
    return output.Append(header, sizeof(header)) &&
           output.Append(reinterpret_cast<const unsigned char*>(c_imageId), c_imageIdLength);
}

bool Raw_Packet(Tga_Output& output, const unsigned char* pixels, unsigned count, unsigned format) {
    unsigned char* at = output.Reserve(1 + size_t(count) * format);
    if (at == nullptr) return false;
    at[0] = static_cast<unsigned char>(count - 1);
    std::memcpy(at + 1, pixels, size_t(count) * format);
    output.Commit(1 + size_t(count) * format);
    return true;
}

bool Run_Packet(Tga_Output& output, const unsigned char* pixel, unsigned count, unsigned format) {
    unsigned char* at = output.Reserve(1 + format);
    if (at == nullptr) return false;
    at[0] = static_cast<unsigned char>(128 + count - 1);
    std::memcpy(at + 1, pixel, format);
    output.Commit(1 + format);
    return true;
}

// Run-length encodes one row of file pixels.  The encoder holds back the latest pixel, since
// whether it ends a raw stretch or begins a run depends on the pixel after it.  Packets never
// cross rows: every row starts from the state HELD.
bool Encode_Row(Tga_Output& output, const unsigned char* row, unsigned width, unsigned format) {
    enum State { HELD, RUN, RAW };
    auto same = [&](unsigned a, unsigned b) {
        return std::memcmp(row + size_t(a) * format, row + size_t(b) * format, format) == 0;
    };
    State state = HELD;
    unsigned held = 0;         // index of the held pixel
    unsigned run_length = 0;   // RUN: pixels in the run, the held pixel its last
    unsigned stretch = 0;      // RAW: pixels pending ahead of the held pixel
    for (unsigned p = 1; p < width; ++p) {
        switch (state) {
            case HELD:
                if (same(p, held)) {
                    state = RUN;
                    run_length = 2;
                } else {
                    state = RAW;
                    stretch = 1;
                }
                held = p;
                break;
            case RUN:
                if (run_length == c_maxPacket || !same(p, held)) {
                    if (!Run_Packet(output, row + size_t(held) * format, run_length, format)) return false;
                    state = HELD;
                } else {
                    ++run_length;
                }
                held = p;
                break;
            case RAW:
                if (stretch == c_maxPacket - 1) {
                    if (!Raw_Packet(output, row + size_t(held - stretch) * format, stretch + 1, format))
                        return false;
                    state = HELD;
                } else if (same(p, held)) {
                    if (!Raw_Packet(output, row + size_t(held - stretch) * format, stretch, format))
                        return false;
                    state = RUN;
                    run_length = 2;
                } else {
                    ++stretch;
                }
                held = p;
                break;
        }
    }
    switch (state) {
        case HELD:
            return Raw_Packet(output, row + size_t(held) * format, 1, format);
        case RUN:
            return Run_Packet(output, row + size_t(held) * format, run_length, format);
        case RAW:
            return Raw_Packet(output, row + size_t(held - stretch) * format, stretch + 1, format);
    }
    return false;
}

// An output block that holds any single reservation: a raw row, or a packet of 128 pixels; and
// small images need no more than their own size.
uint64_t Block_Bytes(unsigned width, unsigned height, unsigned format) {
    const uint64_t whole_file = 39 + uint64_t(width) * height * (format + 1);
    const uint64_t largest_piece = 1 + uint64_t(c_maxPacket) * format;
    return whole_file > largest_piece ? whole_file : largest_piece;
}

// Writes header, ID and image data.  Returns 0 or the error code.
int Write_Image(Tga_Output& output, unsigned width, unsigned height, const unsigned char* pixels,
                unsigned format, bool run_length, TgaRowOrder order, unsigned char* row_buffer) {
    if (!Write_Header(output, width, height, format, run_length)) return TGA_ERR_WRITE;
    if (width == 0 || height == 0) return output.Finish() ? 0 : TGA_ERR_WRITE;  // header and ID alone
    const size_t row_bytes = size_t(width) * format;
    Begin_Pass(height);
    Pass_Counter counter(Rows_Per_Progress_Step(static_cast<int>(width)));
    // The file's first row is the picture's bottom row.
    auto source_row = [&](unsigned j) {
        return pixels + row_bytes * (order == TGA_ROWS_TOP_FIRST ? height - 1 - j : j);
    };
    if (!run_length) {
        // As many rows as fill the output block, converted on all cores.
        const unsigned rows_per_block = static_cast<unsigned>(output.Capacity() / row_bytes);
        for (unsigned j = 0; j < height;) {
            const unsigned rows = height - j < rows_per_block ? height - j : rows_per_block;
            unsigned char* at = output.Reserve(rows * row_bytes);
            if (at == nullptr) return TGA_ERR_WRITE;
            Parallel_For(rows, Min_Rows_Per_Chunk(static_cast<int>(width)), [&](int, size_t begin, size_t end) {
                for (size_t r = begin; r < end; ++r)
                    Convert_Row(source_row(j + static_cast<unsigned>(r)), width, format, at + r * row_bytes);
            });
            output.Commit(rows * row_bytes);
            j += rows;
            if (!counter.Add(rows)) return TGA_ERR_CANCELLED;
        }
        return output.Finish() ? 0 : TGA_ERR_WRITE;
    }
    for (unsigned j = 0; j < height; ++j) {
        Convert_Row(source_row(j), width, format, row_buffer);
        if (!Encode_Row(output, row_buffer, width, format)) return TGA_ERR_WRITE;
        if (!counter.Add(1)) return TGA_ERR_CANCELLED;
    }
    return output.Finish() ? 0 : TGA_ERR_WRITE;
}

int Tga_Error_Of(Output_Status status) {
    switch (status) {
        case OUTPUT_OK:
            return 0;
        case OUTPUT_CANNOT_OPEN:
            return TGA_ERR_OPEN;
        case OUTPUT_CANCELLED:
            return TGA_ERR_CANCELLED;
        case OUTPUT_CANNOT_WRITE:
        case OUTPUT_ENCODER_FAILED:
            break;
    }
    return TGA_ERR_WRITE;
}

// Checks the arguments in the writer's order; returns 0 or the error code.
int Check_Arguments(int width, int height, const unsigned char* pixels, unsigned format) {
    if (format != TGA_FORMAT_RGB && format != TGA_FORMAT_RGBA) return TGA_ERR_FORMAT_ARG;
    if (width < 0 || height < 0 || width > c_maxFileSide || height > c_maxFileSide)
        return TGA_ERR_SIZE;
    if (pixels == nullptr && width > 0 && height > 0) return TGA_ERR_FORMAT_ARG;
    return 0;
}

}  // namespace

int tga_write_rows(const char* filename, int width, int height, const unsigned char* pixels,
                   unsigned int format, bool run_length, TgaRowOrder order) {
    const int bad_argument = Check_Arguments(width, height, pixels, format);
    if (bad_argument != 0) return Fail(bad_argument);
    // Working memory comes first, so that running out of it touches no file.
    unsigned char* row_buffer = nullptr;
    if (run_length) {
        row_buffer = static_cast<unsigned char*>(std::malloc(size_t(width > 0 ? width : 1) * format));
        if (row_buffer == nullptr) return Fail(TGA_ERR_MEMORY);
    }
    Output_File file;
    int error = Tga_Error_Of(Open_Output(filename, &file));
    if (error == 0) {
        {
            // The output's end waits for its writer thread and joins it: a write stopped part-way
            // (a cancel) may leave a block in flight, and the descriptor is closed only after.
            Tga_Output output(file.fd, file.replaces_file);
            error = output.Allocate(Block_Bytes(unsigned(width), unsigned(height), format))
                        ? Write_Image(output, unsigned(width), unsigned(height), pixels, format, run_length,
                                      order, row_buffer)
                        : TGA_ERR_MEMORY;
        }
        error = error == 0 ? Tga_Error_Of(Finish_Output(&file)) : (Discard_Output(&file), error);
    }
    std::free(row_buffer);
    return error == 0 ? 1 : Fail(error);
}

int tga_write_memory(std::vector<unsigned char>* file, int width, int height,
                     const unsigned char* pixels, unsigned int format, bool run_length,
                     TgaRowOrder order) {
    const int bad_argument = Check_Arguments(width, height, pixels, format);
    if (bad_argument != 0) return Fail(bad_argument);
    if (file == nullptr) return Fail(TGA_ERR_OPEN);
    unsigned char* row_buffer = static_cast<unsigned char*>(std::malloc(size_t(width > 0 ? width : 1) * format));
    Tga_Output output(file);
    int error = row_buffer != nullptr && output.Allocate(Block_Bytes(unsigned(width), unsigned(height), format))
                    ? Write_Image(output, unsigned(width), unsigned(height), pixels, format, run_length,
                                  order, row_buffer)
                    : TGA_ERR_MEMORY;
    std::free(row_buffer);
    return error == 0 ? 1 : Fail(error);
}

int tga_write_raw(const char* filename, int width, int height, const unsigned char* pixels,
                  unsigned int format) {
    return tga_write_rows(filename, width, height, pixels, format, false, TGA_ROWS_BOTTOM_FIRST);
}

int tga_write_rle(const char* filename, int width, int height, const unsigned char* pixels,
                  unsigned int format) {
    return tga_write_rows(filename, width, height, pixels, format, true, TGA_ROWS_BOTTOM_FIRST);
}

void tga_unpremultiply_plain(const unsigned char* source, unsigned count, unsigned char* out) {
    const unsigned char* divide = tga_unpremultiply_table();
    const unsigned char* written_alpha = tga_written_alpha_table();
    for (unsigned x = 0; x < count; ++x, source += 4, out += 4) {
        const unsigned red = source[0], green = source[1], blue = source[2], alpha = source[3];
        const unsigned char* by_alpha = divide + alpha * 256;
        out[0] = by_alpha[blue];
        out[1] = by_alpha[green];
        out[2] = by_alpha[red];
        out[3] = written_alpha[alpha];
    }
}
