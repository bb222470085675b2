/*
 * Bodies of the commands that take stored copies back out. copy_item and paste_item put an item
 * back on the pasteboard through put_back_counted, which also counts toward the rating prompt.
 * paste_item then brings back the previously active application and hides the window. get_image
 * builds a preview of a stored picture on the blocking pool, drag_out starts a file drag on the
 * main thread, and try_samples writes a sample note and puts samples on the pasteboard.
 */
#include "commands/transfer_bodies.h"

#include <thread>

#include <asio/post.hpp>

#include "capture/capture_state.h"
#include "commands/runtime.h"
#include "common/i18n_error.h"
#include "common/icons.h"
#include "common/timings.h"
#include "common/unicode.h"
#include "content/byte_order.h"
#include "content/clip_content.h"
#include "desktop/rating.h"
#include "platform/drag.h"
#include "platform/pasteboard.h"
#include "platform/workspace.h"
#include "store/items.h"
#include "transfer/drag_files.h"
#include "transfer/drag_out.h"
#include "transfer/pictures.h"
#include "transfer/put_back.h"
#include "transfer/samples.h"

namespace pastorium::commands::transfer_bodies {
namespace {

using capture::CaptureState;
using store::AppState;

// Every put-back, to the clipboard or into the previous application, counts toward the rating prompt.
Result<void> put_back_counted(AppState& state, CaptureState& capture_state, platform::Pasteboard& pasteboard,
                              std::int64_t id) {
    // The database and the capture state's self_write_hash go to the put-back together with the
    // pasteboard.
    RETURN_IF_ERROR(transfer::put_back_on_pasteboard(state.db, capture_state.self_write_hash, pasteboard, id));
    // Reached only after the put-back succeeded, so a failed one is never counted.
    desktop::count_put_back(state.db);
    return success();
}

}  // namespace

CommandAnswer copy_item(const CommandContext& context) {
    TAKE_OR_ANSWER(id, context.args.integer("id"));
    return answer_result(put_back_counted(*context.state, *context.capture, *context.pasteboard, *id));
}

CommandAnswer paste_item(const CommandContext& context) {
    TAKE_OR_ANSWER(id, context.args.integer("id"));
    auto put = put_back_counted(*context.state, *context.capture, *context.pasteboard, *id);
    if (!put) return answer_error(put.error());
    // The previous application is activated only when a positive pid is recorded and the workspace
    // says it has not ended. A failed activation is ignored, and the window is hidden either way.
    std::int32_t pid = context.capture->previous_app_pid.load();
    if (pid > 0 && !context.workspace->has_ended(pid)) (void)context.workspace->activate(pid);
    context.app->hide();
    return answer_ok(nullptr);
}

CommandAnswer get_image(const CommandContext& context) {
    TAKE_OR_ANSWER(id, context.args.integer("id"));
    auto picture = store::load_picture_payload(*context.state, *id);
    if (!picture) return answer_error(picture.error());
    // Only image-category items get a preview; any other item is refused before decoding.
    if (picture->category != content::kCategoryImage) return answer_error("not an image");
    auto bytes = content::byte_view(picture->data);
    // The stored bytes are copied into the lambda, so the blocking work owns its own input.
    auto preview = run_blocking([stored = std::vector<std::uint8_t>(bytes.begin(), bytes.end())]() mutable {
        return transfer::make_image_preview(std::move(stored));
    });
    // An outer error is the work's own failure or exception. An empty inner value means the bytes
    // could not be made into a preview.
    if (!preview) return answer_error(preview.error());
    if (!*preview) return answer_error("unreadable image");
    return answer_ok(**preview);
}

CommandAnswer drag_out(const CommandContext& context) {
    TAKE_OR_ANSWER(id, context.args.integer("id"));
    auto payload = store::load_item_payload(context.state->db, *id);
    if (!payload) return answer_error(payload.error());
    auto drag_out = transfer::prepare_drag_out(*payload, *id, *context.app);
    if (!drag_out) return answer_error(drag_out.error());

    // The app's drag_file_lifetime goes to the finish callback together with the removal list.
    auto lifetime = timings_of(*context.app).drag_file_lifetime;
    // started keeps this error unless the main-thread task assigns the drag's outcome to it.
    Result<void> started = make_error("receiving on a closed channel");
    context.app->run_on_main_thread([&] {
        started = context.drag->start_file_drag(
            std::string(platform::kMainWindowLabel), drag_out->paths, drag_out->drag_image,
            transfer::drag_finished_callback(std::move(drag_out->removal_list), lifetime));
    });
    return answer_result(started);
}

CommandAnswer try_samples(const CommandContext& context) {
    // Without an app data folder the command ends before anything is written.
    auto data_dir = context.app->app_data_dir();
    if (!data_dir) return answer_error(data_dir.error());
    auto note = transfer::write_sample_note(*data_dir);
    if (!note) return answer_error(note.error());
    // The sleep callback given to the put uses the app's sample_pause timing.
    auto pause = timings_of(*context.app).sample_pause;
    auto glyph = icons::icon_png();
    auto samples = transfer::make_samples(unicode::decode_utf8_lossy(note->string()),
                                          std::vector<std::uint8_t>(glyph.begin(), glyph.end()));
    auto written = run_blocking([board = context.pasteboard, samples = std::move(samples), pause] {
        // sleep_for resumes for the time left when interrupted.
        return transfer::put_samples_on_pasteboard(*board, samples, [pause] { std::this_thread::sleep_for(pause); });
    });
    if (!written) return answer_error(written.error());
    // A false result from the put is answered with the page key error.try.clipboard. An exception
    // in it answers its own message through run_blocking.
    if (!*written) return answer_error(make_i18n_error("error.try.clipboard"));
    return answer_ok(nullptr);
}

}  // namespace pastorium::commands::transfer_bodies
