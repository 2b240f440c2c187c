/*
 * Lets the application create simulations and then drive and query them by handle. A creating call
 * registers the new object and replies with its id; later calls send that id, which is looked up
 * while the arguments are decoded and becomes a hold on the object. The work then runs through
 * run_on_handle, which takes the shared access lock, calls the engine function and drops the hold
 * before the reply is encoded. Results therefore have to own their data, since the session may be
 * gone by the time they are written.
 */
#include "api/functions.hpp"
#include "api/session_calls.hpp"
#include "simulation/imported_simulation.hpp"
#include "simulation/session.hpp"

namespace carvolane::api::functions {

namespace {

using Session = HeldHandle<SimulationSession>;
using Imported = HeldHandle<ImportedSimulation>;

}  // namespace

// ---- Creation ----

Work ImportedSimulation_new(wire::WireReader& r) {
  return prepare_call<ImportedProgram, ProgramSetup>(r, [](ImportedProgram program, const ProgramSetup& setup) {
    // Registration happens while the reply is built, so a failed creation leaves no id behind and
    // answers with its message.
    return created_handle_reply(carvolane::ImportedSimulation_new(std::move(program), setup));
  });
}

Work SimulationSession_new(wire::WireReader& r) {
  // The four doubles are stock width, height, thickness and safe Z, in that order. The compiler
  // cannot tell them apart, so a change of order has to be made here, in the lambda and in the
  // call together.
  return prepare_call<Toolpath, GeneratorSettings, double, double, double, double, std::uint32_t>(
      r, [](Toolpath toolpath, const GeneratorSettings& settings, double stockWidth, double stockHeight,
            double stockThickness, double safeZ, std::uint32_t tileResolution) {
        return created_handle_reply(carvolane::SimulationSession_new(
            std::move(toolpath), settings, stockWidth, stockHeight, stockThickness, safeZ, tileResolution));
      });
}

Work SimulationSession_from_operations(wire::WireReader& r) {
  return prepare_call<std::vector<ReliefOperation>, std::uint32_t>(
      r, [](const std::vector<ReliefOperation>& operations, std::uint32_t tileResolution) {
        // The session is built from a list of relief operations and takes no stock size here,
        // unlike the constructor above.
        return created_handle_reply(carvolane::SimulationSession_from_operations(operations, tileResolution));
      });
}

// ---- Imported-program simulation ----

Work ImportedSimulation_scene_details(wire::WireReader& r) {
  return prepare_call<Imported>(r, [](Imported held) {
    // The hold is moved, not copied: a copy left in this lambda would keep the count until after
    // the reply was built.
    return result_reply(run_on_handle(
        std::move(held), [](ImportedSimulation& s) { return carvolane::ImportedSimulation_scene_details(s); }));
  });
}

Work ImportedSimulation_seek(wire::WireReader& r) {
  return prepare_call<Imported, double>(r, [](Imported held, double time) {
    // The time is captured by value and handed on unchanged; a time the simulation refuses comes
    // back as an error reply.
    return result_reply(run_on_handle(
        std::move(held), [time](ImportedSimulation& s) { return carvolane::ImportedSimulation_seek(s, time); }));
  });
}

// ---- Toolpath simulation: playback ----

Work SimulationSession_step_forward(wire::WireReader& r) {
  return prepare_call<Session>(r, [](Session held) {
    // The access lock is shared, so it does not keep two calls on one session apart; the session's
    // own lock has to order the steps.
    return result_reply(run_on_handle(
        std::move(held), [](SimulationSession& s) { return carvolane::SimulationSession_step_forward(s); }));
  });
}

Work SimulationSession_seek(wire::WireReader& r) {
  return prepare_call<Session, std::uint32_t, std::uint32_t>(
      r, [](Session held, std::uint32_t moveIndex, std::uint32_t forwardLimit) {
        // Both numbers are unsigned 32-bit, so swapping moveIndex and forwardLimit would compile
        // without a warning.
        return result_reply(run_on_handle(std::move(held), [=](SimulationSession& s) {
          return carvolane::SimulationSession_seek(s, moveIndex, forwardLimit);
        }));
      });
}

Work SimulationSession_advance_to_time(wire::WireReader& r) {
  return prepare_call<Session, double>(r, [](Session held, double time) {
    // The target is a time, where the seek above takes a move index.
    return result_reply(run_on_handle(std::move(held), [time](SimulationSession& s) {
      return carvolane::SimulationSession_advance_to_time(s, time);
    }));
  });
}

Work SimulationSession_reset(wire::WireReader& r) {
  return prepare_call<Session>(r, [](Session held) {
    // A reset that could not take the engine lock changed nothing; saying
    // so keeps the application from showing a rewound stock that is not.
    const Status status =
        run_on_handle(std::move(held), [](SimulationSession& s) { return carvolane::SimulationSession_reset(s); });
    // A Status has no value to encode, so success is answered with the action byte alone.
    if (!status.ok()) return error_reply(status.error());
    return empty_success_reply();
  });
}

// ---- Toolpath simulation: queries ----

Work SimulationSession_get_frame_data(wire::WireReader& r) {
  return prepare_call<Session>(r, [](Session held) {
    // Queries take the same path as playback, so they too hold the session alive while they read
    // it.
    return result_reply(run_on_handle(
        std::move(held), [](SimulationSession& s) { return carvolane::SimulationSession_get_frame_data(s); }));
  });
}

Work SimulationSession_get_index_for_time(wire::WireReader& r) {
  return prepare_call<Session, double>(r, [](Session held, double time) {
    // Answers with the index for the given time; SimulationSession_advance_to_time is the call
    // that moves playback there.
    return result_reply(run_on_handle(std::move(held), [time](SimulationSession& s) {
      return carvolane::SimulationSession_get_index_for_time(s, time);
    }));
  });
}

Work SimulationSession_get_total_duration(wire::WireReader& r) {
  return prepare_call<Session>(r, [](Session held) {
    // A failure to read the duration reaches the application as an error message, not as a
    // duration of zero.
    return result_reply(run_on_handle(
        std::move(held), [](SimulationSession& s) { return carvolane::SimulationSession_get_total_duration(s); }));
  });
}

Work SimulationSession_get_active_move_index(wire::WireReader& r) {
  return prepare_call<Session>(r, [](Session held) {
    return result_reply(run_on_handle(
        std::move(held), [](SimulationSession& s) { return carvolane::SimulationSession_get_active_move_index(s); }));
  });
}

Work SimulationSession_get_scene_details(wire::WireReader& r) {
  return prepare_call<Session>(r, [](Session held) {
    // Unlike its neighbours this query encodes its outcome as a plain value, so it has no error
    // reply; only an exception could make it fail, as a panic.
    return success_reply(run_on_handle(
        std::move(held), [](SimulationSession& s) { return carvolane::SimulationSession_get_scene_details(s); }));
  });
}

Work SimulationSession_render_detail(wire::WireReader& r) {
  return prepare_call<Session, double, double, double, std::uint32_t, std::uint32_t>(
      r, [](Session held, double originX, double originY, double texelSize, std::uint32_t columns, std::uint32_t rows) {
        // The lambda copies the window's origin, texel size and grid size. They are not checked
        // against each other here, so a refusal must come from the session.
        return result_reply(run_on_handle(std::move(held), [=](SimulationSession& s) {
          return carvolane::SimulationSession_render_detail(s, originX, originY, texelSize, columns, rows);
        }));
      });
}

}  // namespace carvolane::api::functions
