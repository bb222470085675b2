/*
 * Command bodies that put stored items back on the pasteboard, render picture previews, start
 * drags, write the sample copies, and read or change the privacy guard's counters and preferences.
 * Each body takes its states through find_state and its arguments through ArgumentReader in a
 * fixed order, and answers at the first failure. copy_item and paste_item share
 * put_item_on_pasteboard, which loads the row under the database lock and sets the self-write hash
 * before writing. Slow work such as decoding a preview or pausing between samples runs on the
 * blocking pool through run_blocking, while the calling thread waits.
 */
#include "commands/capture_bodies.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <system_error>
#include <thread>

#include <asio/post.hpp>

#include "common/icons.h"
#include "capture/capture_state.h"
#include "content/clip_content.h"
#include "content/file_list.h"
#include "commands/messages.h"
#include "commands/runtime.h"
#include "common/unicode.h"
#include "guard/guard_state.h"
#include "platform/drag.h"
#include "platform/pasteboard.h"
#include "platform/workspace.h"
#include "store/database.h"
#include "transfer/dib_thumbnail.h"
#include "transfer/drag_files.h"
#include "transfer/pasteboard_write.h"
#include "transfer/pictures.h"
#include "transfer/samples.h"

namespace pastorium::commands::capture_cmds {
namespace {

using capture::CaptureState;
using store::AppState;
namespace fs = std::filesystem;

// A view into the string's bytes; valid only while the string lives and is unchanged.
std::span<const std::uint8_t> bytes_of(const std::string& data) {
    return {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
}

// An errno of 0 is reported as EIO, so a failure never reads as a success message.
std::string errno_text(int error) { return std::error_code(error ? error : EIO, std::generic_category()).message(); }

// Runs the work on the blocking pool and waits for it; a failure of the work
// itself answers its message.
template <class Work>
auto run_blocking(Work work) -> Result<decltype(work())> {
    using Value = decltype(work());
    // The packaged_task stores anything the work throws in the future. get rethrows it, and the
    // catch below turns it into an error. The task sits in a shared_ptr so the posted handler can
    // be copied.
    auto task = std::make_shared<std::packaged_task<Value()>>(std::move(work));
    auto done = task->get_future();
    asio::post(blocking_pool(), [task] { (*task)(); });
    try {
        return done.get();
    } catch (const std::exception& failure) {
        return make_error(failure.what());
    }
}

// There are three outcomes: a query error, "no such item" for a missing row, or the row. The lock
// is held only for the query.
Result<store::ItemPayload> load_payload(Guarded<store::Connection>& db, std::int64_t id) {
    auto held = db.lock();
    if (held.poisoned()) return make_error(kPoisonedLock);
    auto row = store::item_payload(*held, id);
    if (!row) return std::move(row).take_error();
    if (!*row) return make_error("no such item");
    return std::move(**row);
}

// Marks the write as ours before the pasteboard changes, so the watch loop
// can never see the new change count without the mark in place.
Result<void> put_item_on_pasteboard(AppState& state, CaptureState& capture_state, platform::Pasteboard& pasteboard,
                                    std::int64_t id) {
    auto payload = load_payload(state.db, id);
    if (!payload) return std::move(payload).take_error();
    const std::string& category = payload->category;
    // Links go back out as text, the same as plain text.
    bool is_text = category == content::kCategoryText || category == content::kCategoryLink;

    content::ClipContent mark;
    if (is_text) {
        mark = content::Text{unicode::decode_utf8_lossy(payload->data)};
    } else if (category == content::kCategoryImage) {
        auto bytes = bytes_of(payload->data);
        mark = content::Image{{bytes.begin(), bytes.end()}};
    } else if (category == content::kCategoryFile) {
        auto paths = content::parse_string_list(bytes_of(payload->data));
        if (!paths) return std::move(paths).take_error();
        // Only the first file goes on the pasteboard, so only it comes back.
        if (paths->size() > 1) paths->resize(1);
        mark = content::Files{std::move(paths).value()};
    } else {
        return make_error("unknown category");
    }
    // exchange replaces any earlier mark, so one mark is pending at a time.
    capture_state.self_write_hash.exchange(content::content_hash(mark));

    content::ClipContent written = std::move(mark);
    if (is_text) {
        if (auto problem = unicode::utf8_problem(payload->data)) return make_error(*problem);
        written = content::Text{payload->data};
    }
    // Pictures fail with error.copy.macImage; every other category fails with
    // error.copy.clipboard.
    if (!transfer::write_pasteboard_item(pasteboard, written))
        return make_error(make_i18n_error(category == content::kCategoryImage ? "error.copy.macImage"
                                                                               : "error.copy.clipboard"));
    return success();
}

Result<store::ItemPayload> load_picture(AppState& state, std::int64_t id) {
    // The empty optional gives the result a value before either branch assigns it.
    Result<std::optional<store::ItemPayload>> row = std::optional<store::ItemPayload>();
    {
        auto reader = state.image_reader.lock();
        if (reader.poisoned()) return make_error(kPoisonedLock);
        if (reader->has_value()) {
            // The reader is a connection of its own, so picture fetches do not wait on `db`.
            row = store::item_payload(**reader, id);
        } else {
            // Lock order is image_reader first, then db.
            auto db = state.db.lock();  // reader first, then db
            if (db.poisoned()) return make_error(kPoisonedLock);
            row = store::item_payload(*db, id);
        }
    }
    if (!row) return std::move(row).take_error();
    if (!*row) return make_error("no such item");
    return std::move(**row);
}

}  // namespace

// Lookup order is state, id, capture, pasteboard; the first failure answers the call, and success
// answers null.
CommandAnswer copy_item(const CommandCall& call) {
    ArgumentReader args(call);
    TAKE_OR_ANSWER(state, find_state<AppState>(call, "state"));
    TAKE_OR_ANSWER(id, args.integer("id"));
    TAKE_OR_ANSWER(capture_state, find_state<CaptureState>(call, "capture"));
    TAKE_OR_ANSWER(pasteboard, find_state<platform::Pasteboard>(call, "pasteboard"));
    auto put = put_item_on_pasteboard(**state, **capture_state, **pasteboard, *id);
    if (!put) return answer_error(put.error());
    return answer_ok(nullptr);
}

CommandAnswer paste_item(const CommandCall& call) {
    ArgumentReader args(call);
    TAKE_OR_ANSWER(state, find_state<AppState>(call, "state"));
    TAKE_OR_ANSWER(id, args.integer("id"));
    TAKE_OR_ANSWER(capture_state, find_state<CaptureState>(call, "capture"));
    TAKE_OR_ANSWER(pasteboard, find_state<platform::Pasteboard>(call, "pasteboard"));
    TAKE_OR_ANSWER(workspace, find_state<platform::Workspace>(call, "workspace"));
    auto put = put_item_on_pasteboard(**state, **capture_state, **pasteboard, *id);
    if (!put) return answer_error(put.error());
    // The previous application is activated only when its pid is positive and has not ended.
    // activate's result is ignored, and the window hides in every case.
    std::int32_t pid = (*capture_state)->previous_app_pid.load();
    if (pid > 0 && !(*workspace)->has_ended(pid)) (void)(*workspace)->activate(pid);
    call.app->hide();
    return answer_ok(nullptr);
}

CommandAnswer get_image(const CommandCall& call) {
    ArgumentReader args(call);
    TAKE_OR_ANSWER(state, find_state<AppState>(call, "state"));
    TAKE_OR_ANSWER(id, args.integer("id"));
    auto picture = load_picture(**state, *id);
    if (!picture) return answer_error(picture.error());
    // Rows of any other category answer "not an image" before any decoding.
    if (picture->category != content::kCategoryImage) return answer_error("not an image");
    auto bytes = bytes_of(picture->data);
    // The task gets its own copy of the bytes. An empty preview answers "unreadable image".
    auto preview = run_blocking([stored = std::vector<std::uint8_t>(bytes.begin(), bytes.end())]() mutable {
        return transfer::make_image_preview(std::move(stored));
    });
    if (!preview) return answer_error(preview.error());
    if (!*preview) return answer_error("unreadable image");
    return answer_ok(**preview);
}

// File items drag the files that still exist, with the icon as the drag image. Pictures are
// written as a BMP into the drag cache under the item id, and that file is removed after its
// lifetime. Any other category answers error.drag.windowOnly.
CommandAnswer drag_out(const CommandCall& call) {
    ArgumentReader args(call);
    TAKE_OR_ANSWER(id, args.integer("id"));
    TAKE_OR_ANSWER(state, find_state<AppState>(call, "state"));
    auto payload = load_payload((*state)->db, *id);
    if (!payload) return answer_error(payload.error());

    std::vector<std::string> paths;
    std::vector<std::uint8_t> drag_image;
    std::vector<fs::path> removal_list;
    if (payload->category == content::kCategoryFile) {
        auto listed = content::parse_string_list(bytes_of(payload->data));
        if (!listed) return answer_error(listed.error());
        paths = transfer::keep_existing_paths(*listed);
        if (paths.empty()) return answer_error(make_i18n_error("error.drag.missing"));
        auto glyph = icons::icon_png();
        drag_image.assign(glyph.begin(), glyph.end());
    } else if (payload->category == content::kCategoryImage) {
        auto data_dir = call.app->app_data_dir();
        if (!data_dir) return answer_error(data_dir.error());
        auto cache = transfer::drag_cache_dir(*data_dir);
        if (!cache) return answer_error(cache.error());
        auto picture = bytes_of(payload->data);
        auto drag_file = transfer::write_drag_bmp(picture, *cache, *id);
        if (!drag_file) return answer_error(drag_file.error());
        // When no thumbnail can be made, the drag image is the whole BMP file that was just
        // written.
        if (auto thumbnail = transfer::dib_thumbnail_bmp(picture)) {
            drag_image = std::move(*thumbnail);
        } else {
            std::ifstream file(*drag_file, std::ios::binary);
            if (!file) return answer_error(errno_text(errno));
            drag_image.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            if (file.bad()) return answer_error(errno_text(errno));
        }
        paths.push_back(drag_file->string());
        removal_list.push_back(*drag_file);
    } else {
        return answer_error(make_i18n_error("error.drag.windowOnly"));
    }

    TAKE_OR_ANSWER(drag, find_state<platform::DragSession>(call, "drag"));
    auto capture_state = call.app->state<CaptureState>();
    // The lifetime comes from the capture options when capture is registered, otherwise from the
    // default.
    auto lifetime = capture_state ? capture_state->options.drag_file_lifetime
                                  : std::chrono::milliseconds(transfer::kDragFileLifetime);
    // If the closure never runs, this error is the answer.
    Result<void> started = make_error("receiving on a closed channel");
    call.app->run_on_main_thread([&] {
        started = (*drag)->start_file_drag("main", paths, drag_image,
                                           transfer::drag_finished_callback(std::move(removal_list), lifetime));
    });
    if (!started) return answer_error(started.error());
    return answer_ok(nullptr);
}

CommandAnswer try_samples(const CommandCall& call) {
    auto data_dir = call.app->app_data_dir();
    if (!data_dir) return answer_error(data_dir.error());
    auto note = transfer::write_sample_note(*data_dir);
    if (!note) return answer_error(note.error());
    TAKE_OR_ANSWER(pasteboard, find_state<platform::Pasteboard>(call, "pasteboard"));
    auto capture_state = call.app->state<CaptureState>();
    // When no CaptureState is registered, the default pause applies.
    auto pause = capture_state ? capture_state->options.sample_pause : transfer::kSamplePause;
    auto glyph = icons::icon_png();
    auto samples = transfer::make_samples(unicode::decode_utf8_lossy(note->string()),
                                          std::vector<std::uint8_t>(glyph.begin(), glyph.end()));
    // The pasteboard pointer is copied into the task. The pause callback sleeps between samples,
    // and a false result answers error.try.clipboard.
    auto written = run_blocking([board = *pasteboard, samples = std::move(samples), pause] {
        // sleep_for resumes for the time left when interrupted.
        return transfer::put_samples_on_pasteboard(*board, samples, [pause] { std::this_thread::sleep_for(pause); });
    });
    if (!written) return answer_error(written.error());
    if (!*written) return answer_error(make_i18n_error("error.try.clipboard"));
    return answer_ok(nullptr);
}

CommandAnswer privacy_skips(const CommandCall& call) {
    TAKE_OR_ANSWER(capture_state, find_state<CaptureState>(call, "capture"));
    // The counter is read atomically, without any lock.
    return answer_ok((*capture_state)->privacy_skip_count.load());
}

CommandAnswer privacy_skip_sources(const CommandCall& call) {
    TAKE_OR_ANSWER(capture_state, find_state<CaptureState>(call, "capture"));
    return answer_ok_raw(guard::privacy_skip_rows_json((*capture_state)->privacy_skip_tally));
}

CommandAnswer guard_refused(const CommandCall& call) {
    TAKE_OR_ANSWER(capture_state, find_state<CaptureState>(call, "capture"));
    return answer_ok_raw(guard::guard_refusal_rows_json((*capture_state)->guard_refusal_tally));
}

CommandAnswer guard_keep_kind(const CommandCall& call) {
    ArgumentReader args(call);
    TAKE_OR_ANSWER(kind_text, args.text("kind"));
    auto kind = guard::guard_kind_from_text(*kind_text);
    // An unknown kind answers false rather than an error, and capture is looked up only for a
    // known kind.
    if (!kind) return answer_ok(false);
    TAKE_OR_ANSWER(capture_state, find_state<CaptureState>(call, "capture"));
    guard::keep_guard_kind((*capture_state)->kept_guard_kinds, *kind);
    return answer_ok(true);
}

CommandAnswer get_guard_iban(const CommandCall& call) {
    TAKE_OR_ANSWER(state, find_state<AppState>(call, "state"));
    auto db = (*state)->db.lock();
    // A poisoned lock answers false here, whereas set_guard_iban answers an error.
    if (db.poisoned()) return answer_ok(false);
    return answer_ok(guard::load_guard_iban(*db));
}

CommandAnswer set_guard_iban(const CommandCall& call) {
    ArgumentReader args(call);
    TAKE_OR_ANSWER(state, find_state<AppState>(call, "state"));
    TAKE_OR_ANSWER(on, args.boolean("on"));
    auto db = (*state)->db.lock();
    if (db.poisoned()) return answer_error(kPoisonedLock);
    // The preference is stored as "1" or "0", and the answer echoes the value set.
    auto written = store::write_pref(*db, guard::kGuardIbanPref, *on ? "1" : "0");
    if (!written) return answer_error(written.error());
    return answer_ok(*on);
}

CommandAnswer get_never_capture(const CommandCall& call) {
    TAKE_OR_ANSWER(state, find_state<AppState>(call, "state"));
    std::vector<std::string> list;
    {
        auto db = (*state)->db.lock();
        if (db.poisoned()) return answer_error(kPoisonedLock);
        // The lock is released before the list is serialised.
        list = guard::load_never_capture(*db);
    }
    return answer_ok(Json(list));
}

CommandAnswer set_never_capture(const CommandCall& call) {
    ArgumentReader args(call);
    TAKE_OR_ANSWER(state, find_state<AppState>(call, "state"));
    TAKE_OR_ANSWER(app_name, args.text("appName"));
    TAKE_OR_ANSWER(never, args.boolean("never"));
    // Surrounding white space is trimmed before the check, so a name of only blanks is refused.
    std::string trimmed(unicode::trim_white_space(*app_name));
    if (trimmed.empty()) return answer_error(make_i18n_error("error.never.noName"));
    std::vector<std::string> list;
    {
        // One read-modify-write under the lock: capture sees the old list or the new one.
        auto db = (*state)->db.lock();
        if (db.poisoned()) return answer_error(kPoisonedLock);
        // The load, the edit and the write happen under one lock, and the answer is the list as
        // written.
        list = guard::edit_never_capture(guard::load_never_capture(*db), trimmed, *never);
        auto written = store::write_pref(*db, guard::kNeverCapturePref, guard::never_capture_json(list));
        if (!written) return answer_error(written.error());
    }
    return answer_ok(Json(list));
}

}  // namespace pastorium::commands::capture_cmds
