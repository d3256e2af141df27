// SPDX-License-Identifier: MIT
// png_writer.h through the system's PNG encoder (the Windows Imaging
// Component): graster-decode's --png on Windows, with no library beside the
// .exe. The encoder writes into a stream in memory, handed over whole after
// the last row: a preview is a 1-bit PNG, far smaller than the stream that
// graster-decode holds already.
#include "png_writer.h"

#include <windows.h>

#include <objbase.h>
#include <wincodec.h>

#include <cstdio>
#include <new>
#include <vector>

struct png_writer {
    bool com_started = false;
    IWICImagingFactory* factory = nullptr;
    IStream* memory = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    png_write_fn write = nullptr;
    void* user = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t rows_written = 0;
    std::vector<std::uint8_t> row;
};

namespace {

template <typename T>
void release(T*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

bool failure(HRESULT result, std::string* error) {
    if (result == E_OUTOFMEMORY) {
        *error = "out of memory";
        return false;
    }
    char text[120];
    std::snprintf(text, sizeof text, "the system's PNG encoder (Windows Imaging Component) failed (error 0x%08lX)",
                  static_cast<unsigned long>(result));
    *error = text;
    return false;
}

bool start(png_writer* writer, std::string* error) {
    writer->row.resize((static_cast<std::size_t>(writer->width) + 7) / 8);
    // S_FALSE: COM was started on this thread before; it is ended as often.
    // RPC_E_CHANGED_MODE: started in the other mode, which serves as well.
    const HRESULT started = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    writer->com_started = SUCCEEDED(started);
    if (FAILED(started) && started != RPC_E_CHANGED_MODE) {
        *error = "the system's PNG encoder (COM) cannot be started";
        return false;
    }
    HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                      reinterpret_cast<void**>(&writer->factory));
    if (SUCCEEDED(result)) {
        result = CreateStreamOnHGlobal(nullptr, TRUE, &writer->memory);
    }
    if (SUCCEEDED(result)) {
        result = writer->factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &writer->encoder);
    }
    if (SUCCEEDED(result)) {
        result = writer->encoder->Initialize(writer->memory, WICBitmapEncoderNoCache);
    }
    IPropertyBag2* options = nullptr;
    if (SUCCEEDED(result)) {
        result = writer->encoder->CreateNewFrame(&writer->frame, &options);
    }
    if (SUCCEEDED(result)) {
        result = writer->frame->Initialize(options);
    }
    release(options);
    if (SUCCEEDED(result)) {
        result = writer->frame->SetSize(static_cast<UINT>(writer->width), static_cast<UINT>(writer->height));
    }
    // One bit a pixel, 0 black, as libspng's writer makes it; an encoder
    // that offers another format would change the pixels' bytes.
    WICPixelFormatGUID format = GUID_WICPixelFormatBlackWhite;
    if (SUCCEEDED(result)) {
        result = writer->frame->SetPixelFormat(&format);
    }
    if (FAILED(result)) {
        return failure(result, error);
    }
    if (!IsEqualGUID(format, GUID_WICPixelFormatBlackWhite)) {
        *error = "the system's PNG encoder does not write 1-bit pictures";
        return false;
    }
    return true;
}

// After the last row: the PNG completed and handed over.
bool finish(png_writer* writer, std::string* error) {
    HRESULT result = writer->frame->Commit();
    if (SUCCEEDED(result)) {
        result = writer->encoder->Commit();
    }
    ULARGE_INTEGER size{};
    if (SUCCEEDED(result)) {
        result = writer->memory->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &size);
    }
    HGLOBAL held = nullptr;
    if (SUCCEEDED(result)) {
        result = GetHGlobalFromStream(writer->memory, &held);
    }
    if (FAILED(result)) {
        return failure(result, error);
    }
    const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(held));
    if (bytes == nullptr) {
        return failure(E_FAIL, error);
    }
    const bool written = writer->write(std::span(bytes, static_cast<std::size_t>(size.QuadPart)), writer->user);
    GlobalUnlock(held);
    if (!written) {
        *error = "writing the PNG failed";
    }
    return written;
}

} // namespace

bool png_writer_start(png_writer** writer, std::int32_t width, std::int32_t height, png_write_fn write, void* user,
                      std::string* error) {
    return png_writer_make(writer, width, height, write, user, start, error);
}

bool png_writer_put_row(png_writer* writer, std::span<const std::uint8_t> packed, std::string* error) {
    if (writer->rows_written >= writer->height) {
        *error = "more rows than the PNG's height";
        return false;
    }
    png_writer_row_bits(packed, writer->width, writer->row.data());
    // WIC's black-and-white format has 1 for white, as the PNG has.
    const auto stride = static_cast<UINT>(writer->row.size());
    const HRESULT result = writer->frame->WritePixels(1, stride, stride, writer->row.data());
    if (FAILED(result)) {
        return failure(result, error);
    }
    ++writer->rows_written;
    return writer->rows_written < writer->height || finish(writer, error);
}

void png_writer_free(png_writer* writer) {
    if (writer == nullptr) {
        return;
    }
    release(writer->frame);
    release(writer->encoder);
    release(writer->memory);
    release(writer->factory);
    if (writer->com_started) {
        CoUninitialize();
    }
    delete writer;
}
