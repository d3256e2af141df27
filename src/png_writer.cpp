// SPDX-License-Identifier: MIT
#include "png_writer.h"

#include <spng.h>

#include <cstdlib>
#include <new>

// One per PNG, made by png_writer_make and completed by start; on_write sets write_failed so that
// failure() can report the sink rather than libspng's error code.
struct png_writer {
    spng_ctx* ctx = nullptr;
    png_write_fn write = nullptr;
    void* user = nullptr;
    bool write_failed = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t rows_written = 0;
    std::size_t row_bytes = 0;
    std::uint8_t* row = nullptr; // the row inverted: a PNG's 0 is black
};

namespace {

// libspng's stream callback: each chunk of encoded bytes goes to the caller's sink, and a refusal
// is recorded and returned as SPNG_IO_ERROR, which stops the encoder.
int on_write(spng_ctx*, void* user, void* bytes, std::size_t length) {
    auto* writer = static_cast<png_writer*>(user);
    if (!writer->write(std::span(static_cast<const std::uint8_t*>(bytes), length), writer->user)) {
        writer->write_failed = true;
        return SPNG_IO_ERROR;
    }
    return 0;
}

bool write_to_file(std::span<const std::uint8_t> bytes, void* user) {
    return std::fwrite(bytes.data(), 1, bytes.size(), static_cast<std::FILE*>(user)) == bytes.size();
}

bool failure(const png_writer* writer, int code, std::string* error) {
    *error = writer->write_failed ? "writing the PNG failed" : std::string("PNG writer: ") + spng_strerror(code);
    return false;
}

bool start(png_writer* writer, std::string* error) {
    // Eight pixels a byte, rounded up: a width of 10 gives 2 bytes, a width of 16 gives 2.
    writer->row_bytes = (static_cast<std::size_t>(writer->width) + 7) / 8;
    writer->ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    // The row buffer is kept for every row so put_row allocates nothing; on any failure here
    // png_writer_make frees what was made.
    writer->row = static_cast<std::uint8_t*>(std::malloc(writer->row_bytes));
    if (writer->ctx == nullptr || writer->row == nullptr) {
        *error = "out of memory";
        return false;
    }
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(writer->width);
    ihdr.height = static_cast<std::uint32_t>(writer->height);
    ihdr.bit_depth = 1;
    ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
    // Filtering is of no help at one bit a pixel: the raster's runs already
    // compress well as they are.
    int code = spng_set_png_stream(writer->ctx, on_write, writer);
    if (code == 0) {
        code = spng_set_ihdr(writer->ctx, &ihdr);
    }
    if (code == 0) {
        code = spng_set_option(writer->ctx, SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING);
    }
    if (code == 0) {
        // Progressive encoding writes the signature and header now and leaves the rows to
        // spng_encode_row; FINALIZE lets the last row's call end the file.
        code = spng_encode_image(writer->ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    }
    // A zero code returns true without touching `*error`; any other code fills it through
    // failure(), which returns false.
    return code == 0 || failure(writer, code, error);
}

} // namespace

bool png_writer_start(png_writer** writer, std::int32_t width, std::int32_t height, png_write_fn write, void* user,
                      std::string* error) {
    return png_writer_make(writer, width, height, write, user, start, error);
}

bool png_writer_start_file(png_writer** writer, std::int32_t width, std::int32_t height, std::FILE* sink,
                           std::string* error) {
    return png_writer_start(writer, width, height, write_to_file, sink, error);
}

bool png_writer_put_row(png_writer* writer, std::span<const std::uint8_t> packed, std::string* error) {
    // Checked before encoding, so a row past the height never reaches libspng.
    if (writer->rows_written >= writer->height) {
        *error = "more rows than the PNG's height";
        return false;
    }
    png_writer_row_bits(packed, writer->width, writer->row);
    const int code = spng_encode_row(writer->ctx, writer->row, writer->row_bytes);
    ++writer->rows_written;
    // The last row's call says the image is complete; it has written the end.
    if (code != 0 && !(code == SPNG_EOI && writer->rows_written == writer->height)) {
        return failure(writer, code, error);
    }
    return true;
}

void png_writer_free(png_writer* writer) {
    // Null is accepted, and ctx and row may still be null when a start failed part-way.
    if (writer == nullptr) {
        return;
    }
    if (writer->ctx != nullptr) {
        spng_ctx_free(writer->ctx);
    }
    std::free(writer->row);
    delete writer;
}
