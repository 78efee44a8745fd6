/*
 * Builds and reads, with libzip, the in-memory zip archives of one entry in which presets keep
 * their state. ZipOneEntry opens an archive over an empty buffer source and adds the bytes as a
 * deflated entry. It closes the archive so the archive is written into that source, then reads the
 * whole source back; any failure raises an Exception. UnzipEntry opens the given bytes read-only
 * with stricter consistency checks, checks the entry's size against a bound, and reads exactly
 * that many bytes; any failure there yields nothing instead of an exception. The small RAII
 * wrappers free the libzip objects on every early return.
 */
#include "devcomm/OT.PresetZip.h"

#include "foundation/SafeCall.h"

#include <zip.h>

#include <cstdio>
#include <memory>

namespace korvel {

namespace {

// Keeps one libzip error, initialised and finalised with the wrapper, so a failing open can be
// reported by its text.
struct TZipError {
    zip_error_t Error;
    TZipError() { zip_error_init(&Error); }
    ~TZipError() { zip_error_fini(&Error); }
    QString Text() { return QString::fromLocal8Bit(zip_error_strerror(&Error)); }
};

struct TSourceFree {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using TSourcePtr = std::unique_ptr<zip_source_t, TSourceFree>;

// An archive left on an early exit is discarded, not written; after a successful zip_close the
// pointer is released instead.
struct TArchiveDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using TArchivePtr = std::unique_ptr<zip_t, TArchiveDiscard>;

// Every failure of ZipOneEntry ends here, with libzip's message after a common prefix.
[[noreturn]] void Fail(const QString& AText) {
    throw Exception(QStringLiteral("Cannot pack the preset: ") + AText);
}

} // namespace

QByteArray ZipOneEntry(const QString& AEntry, const QByteArray& ABytes) {
    TZipError err;
    // A source with no data; writing the archive into it makes it grow.
    TSourcePtr target(zip_source_buffer_create(nullptr, 0, 0, &err.Error));
    if (!target) Fail(err.Text());
    // The archive frees its source when it closes; keep ours to read the result.
    zip_source_keep(target.get());
    // ZIP_TRUNCATE starts an empty archive on the empty source.
    TArchivePtr archive(zip_open_from_source(target.get(), ZIP_TRUNCATE, &err.Error));
    if (!archive) {
        zip_source_free(target.get()); // the reference the archive did not take
        Fail(err.Text());
    }
    // The data stays valid until zip_close, which reads it.
    zip_source_t* data = zip_source_buffer(archive.get(), ABytes.constData(),
                                           static_cast<zip_uint64_t>(ABytes.size()), 0);
    if (!data) Fail(QString::fromLocal8Bit(zip_strerror(archive.get())));
    const QByteArray name = AEntry.toUtf8();
    // The name goes in as UTF-8 and is flagged so. When adding fails, the archive has not taken
    // the data source, so it is freed here.
    const zip_int64_t index = zip_file_add(archive.get(), name.constData(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(data);
        Fail(QString::fromLocal8Bit(zip_strerror(archive.get())));
    }
    // Deflate with the default level (flags 0).
    if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                 0) != 0)
        Fail(QString::fromLocal8Bit(zip_strerror(archive.get())));
    if (zip_close(archive.get()) != 0) Fail(QString::fromLocal8Bit(zip_strerror(archive.get())));
    (void)archive.release(); // closed and freed by zip_close

    // Seeks to the end for the size, back to the start, then reads once for exactly that size;
    // each failing step gives the same error.
    if (zip_source_open(target.get()) != 0) Fail(QStringLiteral("the archive cannot be read"));
    QByteArray out;
    bool ok = zip_source_seek(target.get(), 0, SEEK_END) == 0;
    const zip_int64_t size = ok ? zip_source_tell(target.get()) : -1;
    ok = ok && size >= 0 && zip_source_seek(target.get(), 0, SEEK_SET) == 0;
    if (ok) {
        out.resize(static_cast<qsizetype>(size));
        ok = zip_source_read(target.get(), out.data(), static_cast<zip_uint64_t>(size)) == size;
    }
    zip_source_close(target.get());
    if (!ok) Fail(QStringLiteral("the archive cannot be read"));
    return out;
}

// Empty input is not an archive and yields nothing before libzip is called.
std::optional<QByteArray> UnzipEntry(const QByteArray& AZip, const QString& AEntry) {
    if (AZip.isEmpty()) return std::nullopt;
    TZipError err;
    TSourcePtr source(zip_source_buffer_create(
        AZip.constData(), static_cast<zip_uint64_t>(AZip.size()), 0, &err.Error));
    if (!source) return std::nullopt;
    // On failure the source is still ours, and TSourcePtr frees it.
    TArchivePtr archive(zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, &err.Error));
    if (!archive) return std::nullopt;
    (void)source.release(); // the archive owns it now

    const QByteArray name = AEntry.toUtf8();
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(archive.get(), name.constData(), 0, &st) != 0) return std::nullopt;
    // The size must be known and at most PresetZipMaxEntryBytes (64 MiB) before a buffer that
    // large is allocated.
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > static_cast<zip_uint64_t>(PresetZipMaxEntryBytes))
        return std::nullopt;
    zip_file_t* file = zip_fopen(archive.get(), name.constData(), 0);
    if (!file) return std::nullopt;
    QByteArray out;
    out.resize(static_cast<qsizetype>(st.size));
    qint64 done = 0;
    bool ok = true;
    // Reads until the size from the header is filled; a read of 0 (early end) or -1 (error) marks
    // the entry as broken.
    while (done < out.size()) {
        const zip_int64_t n =
            zip_fread(file, out.data() + done, static_cast<zip_uint64_t>(out.size() - done));
        if (n <= 0) {
            ok = false;
            break;
        }
        done += n;
    }
    // The entry must end where its header says (a longer entry is as broken as a shorter one).
    if (ok) {
        char extra;
        ok = zip_fread(file, &extra, 1) == 0;
    }
    zip_fclose(file);
    if (!ok) return std::nullopt;
    return out;
}

} // namespace korvel
