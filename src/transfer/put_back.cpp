/*
 * Puts a stored copy back on the pasteboard. It loads the item's payload by id and rebuilds it as
 * clip content. It then stores that content's hash in self_write_hash and writes the content
 * through write_pasteboard_item.
 */
#include "transfer/put_back.h"

#include "common/i18n_error.h"
#include "common/unicode.h"
#include "content/byte_order.h"
#include "content/clip_content.h"
#include "content/file_list.h"
#include "store/items.h"
#include "transfer/pasteboard_write.h"

namespace pastorium::transfer {
Result<void> put_back_on_pasteboard(Guarded<store::Connection>& db, std::atomic<std::uint64_t>& self_write_hash,
                                    platform::Pasteboard& pasteboard, std::int64_t id) {
    ASSIGN_OR_RETURN(payload, store::load_item_payload(db, id));
    const std::string& category = payload->category;
    bool is_text = content::holds_text(category);

    content::ClipContent mark;
    if (is_text) {
        // The hash is taken over a lossy decode, so it can be computed even for data that is not
        // valid UTF-8.
        mark = content::Text{unicode::decode_utf8_lossy(payload->data)};
    } else if (category == content::kCategoryImage) {
        auto bytes = content::byte_view(payload->data);
        mark = content::Image{{bytes.begin(), bytes.end()}};
    } else if (category == content::kCategoryFile) {
        ASSIGN_OR_RETURN(paths, content::parse_string_list(content::byte_view(payload->data)));
        // Only the first file goes on the pasteboard, so only it comes back.
        if (paths->size() > 1) paths->resize(1);
        mark = content::Files{std::move(paths).value()};
    } else {
        return make_error("unknown category");
    }
    // The hash is stored before the write, so it is in place by the time the new pasteboard
    // content appears; it stays set even if a later step fails.
    self_write_hash.exchange(content::content_hash(mark));

    content::ClipContent written = std::move(mark);
    if (is_text) {
        if (auto problem = unicode::utf8_problem(payload->data)) return make_error(*problem);
        // Text is written from the raw bytes only after they pass the UTF-8 check; invalid text
        // answers the checker's message instead.
        written = content::Text{payload->data};
    }
    if (!write_pasteboard_item(pasteboard, written))
        return make_error(make_i18n_error(category == content::kCategoryImage ? "error.copy.macImage"
                                                                               : "error.copy.clipboard"));
    return success();
}

}  // namespace pastorium::transfer
