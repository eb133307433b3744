/*
 * Imports a disc image through libisofs and flattens its tree into a map from path to entry.
 * readIsoImage opens the file as a data source, imports it, copies the volume id and extension
 * flags, then walks the folders depth first, with readStream fetching file contents. A failure
 * before the walk returns early with ok still false and error set.
 */
#include "tests/support/iso_reader.h"

#include <cstdint>

#include <libisofs/libisofs.h>

#include <functional>

#include "share/platform/discrecorder.h"

std::string IsoContents::fileBytes(const std::string &path) const {
    auto it = entries.find(path);
    // An unknown path yields a marker text instead of an exception, so a test's comparison fails
    // with something readable.
    return it == entries.end() ? std::string("<missing>") : it->second.bytes;
}

namespace {

bool readStream(IsoStream *stream, std::string *out) {
    if (iso_stream_open(stream) < 0) return false;
    char buffer[4096];
    int n;
    while ((n = iso_stream_read(stream, buffer, sizeof buffer)) > 0) out->append(buffer, static_cast<size_t>(n));
    iso_stream_close(stream);
    // iso_stream_read gives 0 at the end and a negative number on error, so a stream that breaks
    // off midway reports failure though its first bytes are already in out.
    return n == 0;
}

}  // namespace

IsoContents readIsoImage(const std::string &imagePath) {
    IsoContents contents;
    if (!discrecorder_init(&contents.error)) return contents;
    IsoDataSource *source = nullptr;
    int ret = iso_data_source_new_from_file(imagePath.c_str(), &source);
    if (ret < 0) {
        contents.error = iso_error_to_msg(ret);
        return contents;
    }
    IsoReadOpts *opts = nullptr;
    iso_read_opts_new(&opts, 0);
    IsoImage *image = nullptr;
    iso_image_new("", &image);
    IsoReadImageFeatures *features = nullptr;
    ret = iso_image_import(image, source, opts, &features);
    // Freed before ret is looked at, so that the failure path below has just the image left to
    // release.
    iso_read_opts_free(opts);
    iso_data_source_unref(source);
    if (ret < 0) {
        contents.error = iso_error_to_msg(ret);
        iso_image_unref(image);
        return contents;
    }
    contents.rockRidge = iso_read_image_features_has_rockridge(features) != 0;
    contents.joliet = iso_read_image_features_has_joliet(features) != 0;
    iso_read_image_features_destroy(features);
    const char *volumeId = iso_image_get_volume_id(image);
    contents.volumeId = volumeId ? volumeId : "";
    contents.ok = true;

    std::function<void(IsoDir *, const std::string &)> walk = [&](IsoDir *dir, const std::string &prefix) {
        IsoDirIter *iter = nullptr;
        if (iso_dir_get_children(dir, &iter) != 1) return;
        IsoNode *node = nullptr;
        while (iso_dir_iter_next(iter, &node) == 1) {
            std::string path = prefix + iso_node_get_name(node);
            IsoEntry entry;
            entry.mode = static_cast<unsigned>(iso_node_get_permissions(node));
            switch (iso_node_get_type(node)) {
            case LIBISO_DIR:
                entry.kind = IsoEntry::Kind::Folder;
                contents.entries[path + "/"] = entry;
                walk(reinterpret_cast<IsoDir *>(node), path + "/");
                // The folder is already stored under its slash-ended path; going on here skips the
                // store below, which would add it again without the slash.
                continue;
            case LIBISO_SYMLINK:
                entry.kind = IsoEntry::Kind::Link;
                entry.bytes = iso_symlink_get_dest(reinterpret_cast<IsoSymlink *>(node));
                break;
            case LIBISO_FILE:
                if (!readStream(iso_file_get_stream(reinterpret_cast<IsoFile *>(node)), &entry.bytes)) {
                    // The walk goes on after a bad file, so error ends up naming the last one that
                    // could not be read.
                    contents.ok = false;
                    contents.error = "cannot read " + path;
                }
                break;
            default:
                break;
            }
            contents.entries[path] = entry;
        }
        iso_dir_iter_free(iter);
    };
    walk(iso_image_get_root(image), "");
    iso_image_unref(image);
    return contents;
}
