// TavrinLauncher.node: the launcher's script functions for the user
// interface host (Node). Slow work runs as async work on the host's pool and
// reports one value to a callback on the main loop; device arrivals reach the
// main loop through a thread-safe function.
#define NAPI_VERSION 8
#include <node_api.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/Singleton.h"
#include "common/Text.h"
#include "launcher/module/ArrivalListener.h"
#include "launcher/module/Jobs.h"
#include "launcher/setup/AdbHelper.h"
#include "launcher/setup/ClientLauncher.h"
#include "launcher/setup/CompanionApp.h"
#include "launcher/setup/LaunchParams.h"
#include "launcher/setup/PhoneChoice.h"
#include "launcher/setup/UsbCheck.h"

namespace tavrin {
namespace {

constexpr const char* WRONG_ARGUMENT_COUNT = "Wrong number of arguments";
constexpr const char* NOT_A_FUNCTION = "Argument must be a function";

// One per queued job: the number or the text the worker reports, and the
// script function it goes to.
struct JobBaton {
  napi_async_work work = nullptr;
  napi_async_context context = nullptr;
  napi_ref callback = nullptr;
  int mode = 0;
  int (*numberJob)(int mode) = nullptr;
  std::string (*textJob)() = nullptr;
  int result = 0;
  std::string text;
};

void executeJob(napi_env, void* data) {
  auto* baton = static_cast<JobBaton*>(data);
  if (baton->textJob)
    baton->text = baton->textJob();
  else
    baton->result = baton->numberJob(baton->mode);
}

void completeJob(napi_env env, napi_status, void* data) {
  std::unique_ptr<JobBaton> baton(static_cast<JobBaton*>(data));
  napi_handle_scope scope;
  napi_open_handle_scope(env, &scope);
  napi_value value, callback = nullptr, global, ignored;
  if (baton->textJob)
    napi_create_string_utf8(env, baton->text.data(), baton->text.size(), &value);
  else
    napi_create_int32(env, baton->result, &value);
  napi_get_global(env, &global);
  if (baton->callback) napi_get_reference_value(env, baton->callback, &callback);
  napi_valuetype type = napi_undefined;
  if (callback) napi_typeof(env, callback, &type);
  // The callback was stored unchecked; a value that cannot be called is
  // simply not called, rather than taking the host down.
  if (type == napi_function) napi_make_callback(env, baton->context, global, callback, 1, &value, &ignored);
  if (baton->callback) napi_delete_reference(env, baton->callback);
  napi_async_destroy(env, baton->context);
  napi_delete_async_work(env, baton->work);
  napi_close_handle_scope(env, scope);
}

napi_value throwTypeError(napi_env env, const char* message) {
  napi_throw_type_error(env, nullptr, message);
  return nullptr;
}

void queueJob(napi_env env, const char* name, napi_value callback, std::unique_ptr<JobBaton> baton) {
  // References to primitives are refused on older Node-API versions; such a
  // job still runs and simply calls nobody.
  if (napi_create_reference(env, callback, 1, &baton->callback) != napi_ok) baton->callback = nullptr;
  napi_value resource, resourceName;
  napi_create_object(env, &resource);
  napi_create_string_utf8(env, name, NAPI_AUTO_LENGTH, &resourceName);
  napi_async_init(env, resource, resourceName, &baton->context);
  napi_create_async_work(env, nullptr, resourceName, executeJob, completeJob, baton.get(), &baton->work);
  napi_queue_async_work(env, baton->work);
  baton.release();
}

std::string toText(napi_env env, napi_value value) {
  napi_value text;
  if (napi_coerce_to_string(env, value, &text) != napi_ok) return {};
  size_t length = 0;
  napi_get_value_string_utf8(env, text, nullptr, 0, &length);
  std::string out(length, '\0');
  napi_get_value_string_utf8(env, text, out.data(), length + 1, &length);
  return out;
}

template <int (*Job)(int)>
napi_value modeJob(napi_env env, napi_callback_info info, const char* name) {
  size_t argc = 3;
  napi_value argv[3];
  napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  if (argc != 2) return throwTypeError(env, WRONG_ARGUMENT_COUNT);
  int mode;
  std::string text = toText(env, argv[0]);
  bool exceptionPending = false;
  napi_is_exception_pending(env, &exceptionPending);
  if (exceptionPending || !parseJobMode(text, &mode)) return nullptr;
  auto baton = std::make_unique<JobBaton>();
  baton->mode = mode;
  baton->numberJob = Job;
  queueJob(env, name, argv[1], std::move(baton));
  return nullptr;
}

template <int (*Job)()>
int withoutMode(int) { return Job(); }

template <int (*Job)(int)>
napi_value callbackJob(napi_env env, napi_callback_info info, const char* name) {
  size_t argc = 2;
  napi_value argv[2];
  napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  if (argc != 1) return throwTypeError(env, WRONG_ARGUMENT_COUNT);
  auto baton = std::make_unique<JobBaton>();
  baton->numberJob = Job;
  queueJob(env, name, argv[0], std::move(baton));
  return nullptr;
}

napi_value boolean(napi_env env, bool value) {
  napi_value result;
  napi_get_boolean(env, value, &result);
  return result;
}

// Device arrival: one listener per process, its events delivered on the
// main loop of the environment that loaded the module first.
struct Arrival {
  napi_env env = nullptr;
  napi_threadsafe_function deliver = nullptr;
  std::unique_ptr<ArrivalListener> listener;
  std::map<int, napi_ref> subscribers;  // touched on the main loop only
  napi_async_context context = nullptr;
};
Arrival* arrival = nullptr;

void deliverArrival(napi_env env, napi_value, void*, void*) {
  if (!env || !arrival || !arrival->listener) return;
  ArrivalEvent event = arrival->listener->take();
  auto found = arrival->subscribers.find(event.kind);
  if (found == arrival->subscribers.end()) return;
  napi_value function, global, value, ignored;
  if (napi_get_reference_value(env, found->second, &function) != napi_ok || !function) return;
  napi_get_global(env, &global);
  napi_create_int32(env, event.value, &value);
  napi_make_callback(env, arrival->context, global, function, 1, &value, &ignored);
}

void stopArrival(void*) {
  if (!arrival) return;
  // The listener first: after it is joined nothing calls the thread-safe
  // function any more.
  if (arrival->listener) arrival->listener->stop();
  if (arrival->deliver) napi_release_threadsafe_function(arrival->deliver, napi_tsfn_abort);
  for (auto& [kind, ref] : arrival->subscribers) napi_delete_reference(arrival->env, ref);
  arrival->subscribers.clear();
  if (arrival->context) napi_async_destroy(arrival->env, arrival->context);
  delete arrival;
  arrival = nullptr;
}

void startArrival(napi_env env) {
  if (arrival) return;
  arrival = new Arrival;
  arrival->env = env;
  napi_value name, resource;
  napi_create_string_utf8(env, "TavrinArrival", NAPI_AUTO_LENGTH, &name);
  napi_create_object(env, &resource);
  napi_async_init(env, resource, name, &arrival->context);
  if (napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, nullptr, nullptr, nullptr, deliverArrival,
                                      &arrival->deliver) == napi_ok) {
    // Waiting for arrivals alone never keeps the host alive.
    napi_unref_threadsafe_function(env, arrival->deliver);
    napi_threadsafe_function deliver = arrival->deliver;
    arrival->listener = std::make_unique<ArrivalListener>(
        makeArrivalSource(), [] { return checkUsb(Singleton<AdbHelper>::instance()); },
        [deliver] { napi_call_threadsafe_function(deliver, nullptr, napi_tsfn_nonblocking); });
    if (!arrival->listener->start()) arrival->listener.reset();
  }
  napi_add_env_cleanup_hook(env, stopArrival, nullptr);
}

napi_value subscribe(napi_env env, napi_callback_info info, int kind) {
  size_t argc = 2;
  napi_value argv[2];
  napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  if (argc != 1) return throwTypeError(env, WRONG_ARGUMENT_COUNT);
  napi_valuetype type;
  napi_typeof(env, argv[0], &type);
  if (type != napi_function) return throwTypeError(env, NOT_A_FUNCTION);
  // Another environment (a worker) has no arrival events of its own.
  if (!arrival || arrival->env != env || arrival->subscribers.count(kind)) return nullptr;
  napi_ref ref;
  if (napi_create_reference(env, argv[0], 1, &ref) == napi_ok) arrival->subscribers[kind] = ref;
  return nullptr;
}

napi_value checkEnvAsync(napi_env env, napi_callback_info info) {
  return modeJob<checkEnvironment>(env, info, "checkEnvAsync");
}
napi_value isLaunched(napi_env env, napi_callback_info) { return boolean(env, isClientWindowOpen()); }
napi_value prepLaunchAsync(napi_env env, napi_callback_info info) {
  return modeJob<prepareLaunch>(env, info, "prepLaunchAsync");
}
napi_value launchAsync(napi_env env, napi_callback_info info) {
  return modeJob<launchClient>(env, info, "launchAsync");
}
napi_value registerUsbInsert(napi_env env, napi_callback_info info) { return subscribe(env, info, ARRIVAL_USB); }
napi_value registerAdbInsert(napi_env env, napi_callback_info info) { return subscribe(env, info, ARRIVAL_ADB); }
napi_value installAppAsync(napi_env env, napi_callback_info info) {
  return callbackJob<withoutMode<installApp>>(env, info, "installAppAsync");
}
napi_value openAppAsync(napi_env env, napi_callback_info info) {
  return callbackJob<withoutMode<openApp>>(env, info, "openAppAsync");
}
napi_value enableWifiAsync(napi_env env, napi_callback_info info) {
  return callbackJob<withoutMode<enableWifi>>(env, info, "enableWifiAsync");
}
napi_value disableWifiAsync(napi_env env, napi_callback_info info) {
  return callbackJob<withoutMode<disableWifi>>(env, info, "disableWifiAsync");
}
napi_value installDriverAsync(napi_env env, napi_callback_info info) {
  return callbackJob<withoutMode<installUsbDriver>>(env, info, "installDriverAsync");
}
napi_value isAppInstalled(napi_env env, napi_callback_info) {
  return boolean(env, isCompanionInstalled(Singleton<AdbHelper>::instance()));
}
napi_value findPhoneIpAsync(napi_env env, napi_callback_info info) {
  size_t argc = 2;
  napi_value argv[2];
  napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  if (argc != 1) return throwTypeError(env, WRONG_ARGUMENT_COUNT);
  auto baton = std::make_unique<JobBaton>();
  baton->textJob = findPhoneAddress;
  queueJob(env, "findPhoneIpAsync", argv[0], std::move(baton));
  return nullptr;
}

// The nine values the client's command line would carry after the last
// preparation (empty before one succeeded): what tavrin hands a running
// client to reconnect with. Read after prepLaunchAsync called back.
napi_value launchParamsOf(napi_env env, napi_callback_info) {
  napi_value list;
  napi_create_array(env, &list);
  const StartParams& params = launchParams();
  if (!params.host[0]) return list;
  std::vector<std::string> values = clientArguments("", params);
  for (size_t i = 1; i < values.size(); ++i) {
    napi_value text;
    napi_create_string_utf8(env, values[i].c_str(), values[i].size(), &text);
    napi_set_element(env, list, uint32_t(i - 1), text);
  }
  return list;
}

// Ours, beside the eleven: names the phone every later job uses (its adb
// serial); an empty name, null or undefined goes back to the first phone.
napi_value selectPhone(napi_env env, napi_callback_info info) {
  size_t argc = 2;
  napi_value argv[2];
  napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  if (argc != 1) return throwTypeError(env, WRONG_ARGUMENT_COUNT);
  napi_valuetype type;
  napi_typeof(env, argv[0], &type);
  if (type == napi_undefined || type == napi_null) {
    choosePhone("");
    return nullptr;
  }
  if (type != napi_string) return throwTypeError(env, "Argument must be a string");
  choosePhone(toText(env, argv[0]));
  return nullptr;
}

std::once_flag updaterStarted;

}  // namespace
}  // namespace tavrin

NAPI_MODULE_INIT() {
  using namespace tavrin;
  std::call_once(updaterStarted, [] {
    initTexts();
    startUpdater();
  });
  startArrival(env);
  static const napi_property_descriptor functions[] = {
      {"checkEnvAsync", nullptr, checkEnvAsync, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"isLaunched", nullptr, isLaunched, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"prepLaunchAsync", nullptr, prepLaunchAsync, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"launchAsync", nullptr, launchAsync, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"registerUsbInsert", nullptr, registerUsbInsert, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"registerAdbInsert", nullptr, registerAdbInsert, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"installAppAsync", nullptr, installAppAsync, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"openAppAsync", nullptr, openAppAsync, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"installDriverAsync", nullptr, installDriverAsync, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"isAppInstalled", nullptr, isAppInstalled, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"findPhoneIpAsync", nullptr, findPhoneIpAsync, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      // Beyond the host's eleven: Wi-Fi access of the USB phone, the client's
      // values for a reconnection, the phone every job uses.
      {"enableWifiAsync", nullptr, enableWifiAsync, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"disableWifiAsync", nullptr, disableWifiAsync, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"launchParams", nullptr, launchParamsOf, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"selectPhone", nullptr, selectPhone, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
  };
  napi_define_properties(env, exports, sizeof functions / sizeof functions[0], functions);
  return exports;
}
