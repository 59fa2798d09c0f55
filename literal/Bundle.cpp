/*
 * Turns the files to serve into sorted rows and the stored arrays they point at. makeBundle sorts
 * the inputs by path, reduces their bytes to distinct contents, has compressAll try gzip on those
 * that want it, and then picks the plain or the compressed form for each row. The steps hand on
 * indexes, not bytes: a file leads to its content, a content to its gzip member, and a content
 * with its form to a place in the bundle's data.
 */
#include "Bundle.h"

#include "Entity_Tag.h"
#include "Gzip_Member.h"
#include "Mime_Type.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace literal {

namespace {

QString lastSegment(const QString &path)
{
    // Without a slash lastIndexOf gives -1, so the slice starts at 0 and the whole path comes
    // back.
    return path.sliced(path.lastIndexOf(u'/') + 1);
}

// Compresses each of the contents into its own slot, the biggest first so
// that no thread is left with a big one at the end.
std::vector<QByteArray> compressAll(const QList<QByteArray> &contents)
{
    // Each thread writes its own slots of a vector that never reallocates.
    std::vector<QByteArray> members(size_t(contents.size()));
    std::vector<qsizetype> order(size_t(contents.size()));
    for (qsizetype i = 0; i < contents.size(); ++i)
        order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return contents.at(a).size() > contents.at(b).size();
    });
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    const auto work = [&] {
        // next++ gives each position to one thread only; once a thread has failed, the others
        // finish their current item and take no more.
        for (size_t k; !failed && (k = next++) < order.size();) {
            try {
                members[size_t(order[k])] = gzipMember(contents.at(order[k]));
            } catch (...) {
                // Only the first thread to fail finds false here, so failure is written once and
                // needs no lock; it is read after the joins.
                if (!failed.exchange(true))
                    failure = std::current_exception();
            }
        }
    };
    // hardware_concurrency may return 0, hence the 1. With nothing to compress the count is 0: no
    // thread starts, and work returns at once.
    const size_t threads =
        std::min<size_t>(std::max(1U, std::thread::hardware_concurrency()), order.size());
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error &) {
            break; // fewer threads do the same work
        }
    }
    // The calling thread works too, which is why the pool counts from 1 and why all items get done
    // even if no thread could start.
    work();
    for (std::thread &thread : pool)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
    return members;
}

} // namespace

bool compressionPays(qsizetype size, qsizetype compressed)
{
    // Both limits must hold: 1000 bytes down to 960 save 40, enough bytes but only 4 percent, so
    // the plain form stays. A member larger than its file gives a negative saving and fails the
    // first test.
    const qsizetype saved = size - compressed;
    return saved >= Gzip_Least_Bytes && saved * 100 >= size * Gzip_Least_Percent;
}

qsizetype Bundle::flashSize() const
{
    qsizetype total = 0;
    for (const QByteArray &bytes : data)
        total += bytes.size();
    return total;
}

Bundle makeBundle(QList<Bundle_Input> inputs, bool gzip)
{
    // By the paths' UTF-8, which orders them as their bytes; UTF-16 would not.
    QList<std::pair<QByteArray, Bundle_Input>> keyed;
    for (Bundle_Input &input : inputs)
        keyed.append({input.path.toUtf8(), std::move(input)});
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    inputs.clear();
    for (auto &[key, input] : keyed)
        inputs.append(std::move(input));
    // Each content once; compressed where one of its files' types allows.
    QList<QByteArray> contents;
    QList<bool> wanted;
    QHash<QByteArray, qsizetype> contentOf;
    QList<qsizetype> inputContent;
    QList<File_Type> types;
    for (const Bundle_Input &input : inputs) {
        // The type is found for each file, not each content, since equal bytes may be served under
        // names of different types.
        const File_Type type = fileType(lastSegment(input.path), input.bytes);
        auto found = contentOf.constFind(input.bytes);
        if (found == contentOf.cend()) {
            found = contentOf.insert(input.bytes, contents.size());
            contents.append(input.bytes);
            wanted.append(false);
        }
        // One file that may be compressed is enough to want the member, whatever the other files
        // with this content are.
        wanted[*found] = wanted[*found] || (gzip && !type.compressed);
        inputContent.append(*found);
        types.append(type);
    }
    QList<QByteArray> toCompress;
    // -1 marks a content that was not compressed; otherwise the value is its index in toCompress,
    // and so in members.
    QList<qsizetype> compressedIndex(contents.size(), -1);
    for (qsizetype c = 0; c < contents.size(); ++c) {
        if (wanted[c]) {
            compressedIndex[c] = toCompress.size();
            toCompress.append(contents[c]);
        }
    }
    const std::vector<QByteArray> members = compressAll(toCompress);

    Bundle bundle;
    // One array for each content and form in use, numbered as first used.
    QHash<std::pair<qsizetype, bool>, qsizetype> arrayOf;
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const qsizetype c = inputContent[i];
        const qsizetype m = compressedIndex[c];
        // m is tested first, so -1 never indexes members.
        const bool gzipped = m >= 0 && !types[i].compressed
                             && compressionPays(contents[c].size(), members[size_t(m)].size());
        // The form is part of the key: a content shared by an already compressed type and another
        // type may be stored twice, once plain and once as gzip.
        auto found = arrayOf.constFind({c, gzipped});
        if (found == arrayOf.cend()) {
            found = arrayOf.insert({c, gzipped}, bundle.data.size());
            bundle.data.append(gzipped ? members[size_t(m)] : contents[c]);
        }
        // The tag and the size come from the plain content, whichever form is stored.
        bundle.files.append({inputs[i].path, types[i].type, entityTag(contents[c]),
                             contents[c].size(), *found, gzipped});
    }
    return bundle;
}

} // namespace literal
