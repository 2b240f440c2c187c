/* The C entries of the carvolane_engine shared library.
 *
 * The application opens the library by name, compares engine_interface_hash()
 * with CARVOLANE_ENGINE_INTERFACE_HASH, the value of the header it was built
 * with, and refuses a library that differs.
 *
 * Calls: write the arguments into a buffer from engine_buffer_alloc (grow it
 * with engine_buffer_resize) and hand pointer, capacity and data length to a
 * call entry; from then on the buffer belongs to the engine. Every reply starts
 * with one byte: 0 success (the value follows), 1 error (a message text
 * follows), 3 panic (a text follows). A text is an i32 little-endian byte count
 * and that many UTF-8 bytes.
 *
 * Each function id has one fixed mode (the list below): a sync id goes to
 * engine_call_sync or its _cancellable and _reporting forms, an async id to
 * engine_call_async. An id outside the entry's table, or of the other mode,
 * gets a panic reply naming the id.
 *
 * What an asynchronous call's port receives: any number of empty probes and
 * progress reports, mixed, and then exactly one reply (action 0, 1 or 3),
 * always last.
 *   - An empty probe is the post function called with NULL bytes and length
 *     0. It carries no message: answer true while the call's reply is still
 *     wanted, false once it is not (the work then stops soon, and its reply,
 *     the error "The call was cancelled", is refused by the closed port).
 *   - A progress report is 17 bytes: the action byte 4 and two u64, the work
 *     done and the work in all (done < total; done / total rises from one
 *     report to the next; the total may differ between reports). It is not
 *     the reply: keep waiting. Its bytes are handed over like a reply's (free
 *     them with engine_posted_free after answering true); a refused one the
 *     engine frees itself.
 * Which functions probe and report depends on how long their work runs, so
 * a client must be ready for both on every asynchronous call.
 *
 * Argument and reply encoding, little-endian throughout: bool 1 byte (1 for
 * true, 0 for false); u16, i32, u32, u64 and f64 their bytes; an enumeration
 * its declaration index as i32; text (UTF-8) and raw bytes an i32 count and
 * the bytes; a list an i32 count and its items; an optional value a bool and,
 * when true, the value; a record its members in order, with nothing between
 * them. A Move is the i32 tag 0 and f64 x, y (a rapid), or the tag 1 and
 * f64 x, y, z, feed and bool isTab, isLead (a linear move). A session handle
 * argument is its u64 id; a created handle's reply is its u64 id and an i32
 * size hint for the holder's memory accounting. The records named below are
 * the engine's value types (engine/src/types), their members in the order of
 * engine/src/wire/codec.hpp. Arguments follow each other in the order listed,
 * and the data length must end exactly after the last one.
 *
 * ---- Functions ----
 * id name                                                 mode
 *    arguments -> reply; "or error" marks a function that may answer an
 *    error reply with a message for the user. Every one may answer a panic.
 *
 *  1 ImportedSimulation_new                               async
 *    ImportedProgram, ProgramSetup -> ImportedSimulation handle, or error
 *  2 ImportedSimulation_scene_details                     async
 *    ImportedSimulation handle -> SimulationScene, or error
 *  3 ImportedSimulation_seek                              async
 *    ImportedSimulation handle, f64 time (s) -> FrameData, or error
 *  4 SimulationSession_advance_to_time                    async
 *    SimulationSession handle, f64 time (s) -> SimulationUpdate, or error
 *  5 SimulationSession_from_operations                    async
 *    list of ReliefOperation, u32 tile resolution -> SimulationSession handle,
 *    or error
 *  6 SimulationSession_get_active_move_index              async
 *    SimulationSession handle -> u32, or error
 *  7 SimulationSession_get_frame_data                     async
 *    SimulationSession handle -> FrameData, or error
 *  8 SimulationSession_get_index_for_time                 async
 *    SimulationSession handle, f64 time (s) -> u32 move index, or error
 *  9 SimulationSession_get_scene_details                  async
 *    SimulationSession handle -> SimulationScene
 * 10 SimulationSession_get_total_duration                 async
 *    SimulationSession handle -> f64 seconds, or error
 * 11 SimulationSession_new                                async
 *    Toolpath, GeneratorSettings, f64 stock width, f64 stock height,
 *    f64 stock thickness, f64 safe Z, u32 tile resolution
 *    -> SimulationSession handle, or error
 * 12 SimulationSession_render_detail                      async
 *    SimulationSession handle, f64 origin x, f64 origin y, f64 texel size,
 *    u32 columns, u32 rows -> optional DetailPatch, or error
 * 13 SimulationSession_reset                              async
 *    SimulationSession handle -> nothing, or error
 * 14 SimulationSession_seek                               async
 *    SimulationSession handle, u32 move index, u32 forward limit
 *    -> SimulationUpdate, or error
 * 15 SimulationSession_step_forward                       async
 *    SimulationSession handle -> SimulationUpdate, or error
 * 16 analyze_relief_reach                                 sync
 *    text relief definition (JSON), Tool -> ReliefReach, or error
 * 17 compile_sketch_design                                async
 *    text sketch document (JSON) -> text SVG, or error
 * 18 depth_pass_order_default                             async
 *    nothing -> DepthPassOrder
 * 19 generate_gcode                                       sync
 *    Toolpath, GeneratorSettings -> text program, or error
 * 20 generate_outline_text_svg                            sync
 *    bytes font file, text, f64 letter height, f64 letter spacing,
 *    f64 line spacing, optional f64 maximum width, text alignment
 *    -> text SVG, or error
 * 21 generate_relief_operations                           sync
 *    text relief definition (JSON), GeneratorSettings
 *    -> list of ReliefOperation, or error
 * 22 generate_relief_toolpath                             sync
 *    text relief definition (JSON), GeneratorSettings -> RoutedToolpath,
 *    or error
 * 23 generate_routed_toolpath                             sync
 *    SvgGeometry, GeneratorSettings, PathRouting -> RoutedToolpath, or error
 * 24 generate_toolpath                                    sync
 *    SvgGeometry, GeneratorSettings -> Toolpath, or error
 * 25 generator_settings_default                           async
 *    nothing -> GeneratorSettings
 * 26 generator_settings_effective_finish_floor_allowance  async
 *    GeneratorSettings -> f64 mm
 * 27 generator_settings_effective_finish_stock_allowance  async
 *    GeneratorSettings -> f64 mm
 * 28 generator_settings_finishing_enabled                 async
 *    GeneratorSettings -> bool
 * 29 geometry_settings_from_generator_settings            async
 *    GeneratorSettings -> GeometrySettings
 * 30 get_geometry_diagnostics                             sync
 *    SvgGeometry, GeneratorSettings -> GeometryDiagnostics
 * 31 greet                                                sync
 *    text name -> text "Hello, <name>!"
 * 32 init_app                                             async
 *    nothing -> nothing
 * 33 inspect_dxf                                          sync
 *    bytes DXF file -> DxfInfo, or error
 * 34 interpret_gcode                                      sync
 *    text program, optional ProgramPoint start -> ImportedProgram
 * 35 parse_dxf                                            sync
 *    bytes DXF file, f64 unit scale, list of text layers -> SvgGeometry,
 *    or error
 * 36 parse_svg                                            sync
 *    text SVG, f64 closure threshold (mm) -> SvgGeometry, or error
 * 37 path_order_mode_default                              async
 *    nothing -> PathOrderMode
 * 38 path_routing_default                                 async
 *    nothing -> PathRouting
 * 39 pocket_direction_default                             async
 *    nothing -> PocketDirection
 * 40 pocket_entry_default                                 async
 *    nothing -> PocketEntry
 * 41 pocket_strategy_default                              async
 *    nothing -> PocketStrategy
 * 42 preflight_job                                        sync
 *    GeneratorSettings, optional text relief definition -> PreflightReport
 * 43 preview_relief                                       sync
 *    text relief definition (JSON) -> ReliefPreview, or error
 * 44 recommend_relief_settings                            sync
 *    text relief definition (JSON), GeneratorSettings, text quality
 *    -> ReliefRecommendation, or error
 * 45 relief_default_definition                            sync
 *    text pattern name -> text relief definition (JSON), or error
 * 46 relief_texture_schemas                               sync
 *    nothing -> list of ReliefTextureSchema
 * 47 tool_default                                         async
 *    nothing -> Tool
 * 48 tool_flat_tip_radius                                 async
 *    Tool -> f64 mm
 * 49 tool_infer_type_from_name                            async
 *    text name, optional f64 angle (degrees) -> ToolType
 * 50 tool_type_default                                    async
 *    nothing -> ToolType
 * 51 validate_imported_program                            sync
 *    ImportedProgram, ProgramSetup -> list of ProgramDiagnostic
 * 52 validate_relief_job                                  sync
 *    text relief definition (JSON), GeneratorSettings -> ReliefEstimate,
 *    or error
 * ---- End of functions ---- */
#ifndef CARVOLANE_ENGINE_H
#define CARVOLANE_ENGINE_H

#include <stdbool.h>
#include <stdint.h>

#if defined(CARVOLANE_ENGINE_BUILDING)
#define CARVOLANE_EXPORT __attribute__((visibility("default")))
#else
#define CARVOLANE_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The header is C as well, which has no `using`: its typedefs stay.
 * NOLINTBEGIN(modernize-use-using) */

/* A synchronous reply; release it with engine_reply_free(ptr, len). */
typedef struct EngineReply {
  uint8_t* ptr;
  int32_t len;
} EngineReply;

/* Delivers one asynchronous reply to a port. Returns false when the port is
 * closed; the engine then frees the bytes itself. On true the receiver owns
 * the bytes and frees them with engine_posted_free. Called from any thread.
 * A call with NULL bytes and length 0 delivers nothing: it asks whether the
 * port still waits for its reply (true) or was closed (false). Long work asks
 * it every few milliseconds and stops once the port is closed, so closing the
 * port of an abandoned call frees its worker. */
typedef bool (*EnginePostFn)(int64_t port, uint8_t* bytes, int32_t length);

/* ---- Interface check ---- */

/* The content hash of the call interface, which changes with any id, name,
 * mode or encoding above. */
#define CARVOLANE_ENGINE_INTERFACE_HASH (-302092887)

/* CARVOLANE_ENGINE_INTERFACE_HASH for this library. No side effect; may be
 * called before any other entry. */
CARVOLANE_EXPORT int32_t engine_interface_hash(void);

/* ---- Argument buffers and replies ---- */

/* A zero-filled buffer of `capacity` bytes; NULL for a capacity of 0 or less. */
CARVOLANE_EXPORT uint8_t* engine_buffer_alloc(int32_t capacity);
/* Grows or shrinks a buffer from engine_buffer_alloc; added bytes are zero.
 * NULL (and the old buffer freed) for a new capacity of 0 or less. */
CARVOLANE_EXPORT uint8_t* engine_buffer_resize(uint8_t* buffer, int32_t old_capacity, int32_t new_capacity);
/* Releases a synchronous reply. */
CARVOLANE_EXPORT void engine_reply_free(uint8_t* ptr, int32_t length);
/* Releases the bytes of a reply that a post handed over. */
CARVOLANE_EXPORT void engine_posted_free(uint8_t* ptr, int32_t length);

/* ---- Set-up ---- */

/* The function that delivers asynchronous replies; set it before the first
 * asynchronous call. Without one, replies are dropped with a warning line. */
CARVOLANE_EXPORT void engine_set_post(EnginePostFn post);
/* Called once when the library is unloaded or the process ends. */
CARVOLANE_EXPORT void engine_set_shutdown_hook(void (*hook)(void));

/* ---- Calls ---- */

/* Runs a synchronous function on the calling thread. */
CARVOLANE_EXPORT EngineReply engine_call_sync(int32_t function_id, uint8_t* args, int32_t capacity, int32_t length);
/* The same as engine_call_sync, for a caller that may give up waiting: once
 * another thread sets *cancel_flag to non-zero (the engine reads it atomically
 * every few milliseconds while the function's long loops run), the call ends
 * soon with the error reply "The call was cancelled"; a reply that was already
 * made is returned as usual. The flag belongs to the caller and must live
 * until the call returns. A NULL flag makes this engine_call_sync. */
CARVOLANE_EXPORT EngineReply engine_call_sync_cancellable(int32_t function_id, uint8_t* args, int32_t capacity,
                                                          int32_t length, const int32_t* cancel_flag);
/* How far a synchronous call got: `done` of `total`, rising, never the whole
 * (the reply is). Called at most about every 100 ms, one call at a time, on
 * the calling thread or on a worker thread of the call, and never after the
 * call returned. It must not call into the engine. */
typedef void (*EngineProgressFn)(void* context, uint64_t done, uint64_t total);
/* The same as engine_call_sync_cancellable, telling `progress` (when not
 * NULL) how far the function's long loops got, with `context` handed back
 * unchanged. Functions without long loops never call it. */
CARVOLANE_EXPORT EngineReply engine_call_sync_reporting(int32_t function_id, uint8_t* args, int32_t capacity,
                                                        int32_t length, const int32_t* cancel_flag,
                                                        EngineProgressFn progress, void* context);
/* Reads the arguments now, runs the function on the engine's worker pool and
 * posts exactly one reply to `port`. */
CARVOLANE_EXPORT void engine_call_async(int32_t function_id, int64_t port, uint8_t* args, int32_t capacity,
                                        int32_t length);

/* ---- Session handles ---- */

CARVOLANE_EXPORT void engine_retain_simulation_session(uint64_t handle);
CARVOLANE_EXPORT void engine_release_simulation_session(uint64_t handle);
CARVOLANE_EXPORT void engine_retain_imported_simulation(uint64_t handle);
CARVOLANE_EXPORT void engine_release_imported_simulation(uint64_t handle);

/* NOLINTEND(modernize-use-using) */

#ifdef __cplusplus
}
#endif

#endif
