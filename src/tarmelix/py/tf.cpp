// Python surface of the model bridge and the inference session. This is the only file of the
// module that talks to NumPy, and it loads NumPy's C API on first use: importing the module
// never depends on NumPy being importable.
//
// FIXED TEXTS: every name, docstring, dict key, message and representation written here is
// the module's public contract, compared byte for byte by callers and tests; do not reword or
// "fix" any of them.

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tarmelix/common/number_text.hpp"
#include "tarmelix/py/binding/binding.hpp"
#include "tarmelix/py/surfaces.hpp"
#include "tarmelix/tf/bridge.hpp"
#include "tarmelix/tf/path_text.hpp"
#include "tarmelix/tf/session.hpp"

// Set before including NumPy's header, so only the API that is not deprecated as of NumPy 1.7 is
// visible.
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

namespace tarmelix::py {
namespace {

using binding::Object;
using binding::Param;

// ---------------------------------------------------------------------------------------------
// NumPy arrays in and out

// Loads NumPy's C API the first time an array is handled; throws PythonError (ImportError set)
// when NumPy cannot be imported.
void require_numpy() {
    static bool loaded = false;
    if (loaded) return;
    // _import_array returns a negative value with the Python error set, and the thrown PythonError
    // leaves that error pending.
    if (_import_array() < 0) throw binding::PythonError{};
    // Set only after a successful import, so a failed import is tried again on the next call
    // instead of leaving the API unloaded.
    loaded = true;
}

void free_capsule_buffer(PyObject* capsule) {
    // The capsule was made with a null name, so the pointer is fetched with a null name too;
    // delete[] matches the unique_ptr<float[]> that released it.
    void* data = PyCapsule_GetPointer(capsule, nullptr);
    delete[] static_cast<float*>(data);
}

// A NumPy float32 array that takes over the array's buffer; a capsule owns the buffer and
// frees it with the array.
Object to_numpy(tf::ArrayF32&& array) {
    // The shape is copied into npy_intp, the dimension type NumPy expects, before the buffer is
    // released.
    std::vector<npy_intp> dims(array.shape().begin(), array.shape().end());
    std::unique_ptr<float[]> buffer = array.release();
    float* data = buffer.get();
    // The capsule is made while buffer still owns the data, so if PyCapsule_New fails, the throw
    // leaves buffer to free it.
    Object capsule(PyCapsule_New(data, nullptr, free_capsule_buffer));
    if (!capsule) throw binding::PythonError{};
    buffer.release();  // the capsule owns it now
    // The array only borrows data. If the array cannot be made, the capsule Object is released and
    // the capsule's destructor frees the buffer exactly once.
    Object result(
        PyArray_SimpleNewFromData(static_cast<int>(dims.size()), dims.data(), NPY_FLOAT32, data));
    if (!result) throw binding::PythonError{};
    // PyArray_SetBaseObject steals the capsule reference, hence capsule.release(). Afterwards the
    // array keeps the capsule alive, and freeing the array frees the buffer.
    if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(result.get()), capsule.release()) !=
        0)
        throw binding::PythonError{};
    return result;
}

// "{type}: {message}" of the pending exception, which is cleared.
std::string take_exception_text() {
    // take_raised_exception takes and clears the pending exception; with none pending, the text is
    // "unknown error".
    const Object raised = binding::take_raised_exception();
    if (!raised) return "unknown error";
    std::string text = binding::type_name(raised.get());
    Object message(PyObject_Str(raised.get()));
    const char* utf8 = message ? PyUnicode_AsUTF8(message.get()) : nullptr;
    // If str() of the exception fails or cannot be encoded as UTF-8, that new error is cleared and
    // only the type name is kept, e.g. "ValueError" instead of "ValueError: bad key".
    if (utf8 == nullptr) {
        PyErr_Clear();
        return text;
    }
    return text + ": " + utf8;
}

// The value as an owned float32 array in C order, or the reason it is not one.
std::expected<tf::ArrayF32, std::string> copy_float32_array(PyObject* value) {
    // Failures come back as text rather than raised exceptions, so Run can prefix them with the
    // offending key.
    if (!PyArray_Check(value))
        return std::unexpected("TypeError: '" + binding::type_name(value) +
                               "' object cannot be converted to 'numpy.ndarray'");
    auto* array = reinterpret_cast<PyArrayObject*>(value);
    PyArray_Descr* descr = PyArray_DESCR(array);
    // Only an exact float32 dtype is accepted; float64 or integer arrays are rejected rather than
    // cast.
    if (descr->type_num != NPY_FLOAT32) {
        Object dtype_text(PyObject_Str(reinterpret_cast<PyObject*>(descr)));
        const char* name = dtype_text ? PyUnicode_AsUTF8(dtype_text.get()) : nullptr;
        // A failed str() of the dtype is cleared and replaced by generic wording, so no exception
        // stays pending alongside the returned text.
        if (name == nullptr) PyErr_Clear();
        return std::unexpected(std::string("TypeError: expected an array of float32, got ") +
                               (name != nullptr ? name : "another element type"));
    }

    const int ndim = PyArray_NDIM(array);
    const npy_intp* dims = PyArray_DIMS(array);
    // for_overwrite gives an uninitialised buffer of the same shape; every element is written
    // below, either by memcpy or by NumPy's copy.
    tf::ArrayF32 owned = tf::ArrayF32::for_overwrite(tf::ArrayF32::Shape(dims, dims + ndim));
    // Fast path: a C-contiguous, aligned, native-byte-order array already has the owned buffer's
    // layout, so one memcpy of size() floats copies it.
    if (PyArray_IS_C_CONTIGUOUS(array) && PyArray_ISALIGNED(array) && PyArray_ISNOTSWAPPED(array)) {
        // Skipped when any dimension is zero, so memcpy never sees the data pointers of an empty
        // array.
        if (owned.size() != 0)
            std::memcpy(owned.data(), PyArray_DATA(array), owned.size() * sizeof(float));
        return owned;
    }
    // Strided, unaligned or byte-swapped: let NumPy copy into a C-ordered view of our buffer.
    Object view(PyArray_New(&PyArray_Type, ndim, const_cast<npy_intp*>(dims), NPY_FLOAT32, nullptr,
                            owned.data(), 0, NPY_ARRAY_CARRAY, nullptr));
    if (!view) throw binding::PythonError{};
    // PyArray_CopyInto handles strides, misalignment and byte swapping while it writes into the
    // owned buffer.
    if (PyArray_CopyInto(reinterpret_cast<PyArrayObject*>(view.get()), array) != 0)
        throw binding::PythonError{};
    return owned;
}

// ---------------------------------------------------------------------------------------------
// TfSession

using tf::TfSession;

std::string session_id(const std::string& path) {
    // The session id is the last normal component of the path, or "default" when
    // last_normal_component finds none.
    return tf::last_normal_component(std::filesystem::path(path)).value_or("default");
}

double average_ms(const TfSession& session) {
    // Zero runs give 0.0 instead of dividing by zero.
    if (session.inference_count() == 0) return 0.0;
    // The integer division happens before the conversion, so the microsecond average is truncated:
    // 2501 us over 2 runs gives 1250 us, that is 1.25 ms.
    return static_cast<double>(session.total_time_us() / session.inference_count()) / 1000.0;
}

// Opens a session for the Python class; defined after the class so it can build instances.
Object open_session(std::string path, std::vector<std::string> input_ops,
                    std::vector<std::string> output_ops, tf::SessionConfig config);

// from_saved_model and from_saved_model_gpu differ only in the session's configuration.
template <tf::SessionConfig (*config)()>
struct OpenSavedModel {
    // Shared by both factories; the template argument picks the function that builds the session
    // configuration, called once per open.
    static constexpr std::array params = {Param{"path"}, Param{"input_ops"}, Param{"output_ops"}};
    static Object call(std::string path, std::vector<std::string> input_ops,
                       std::vector<std::string> output_ops) {
        return open_session(std::move(path), std::move(input_ops), std::move(output_ops), config());
    }
};

// Inherits params and call from OpenSavedModel, with the CPU configuration.
struct FromSavedModel : OpenSavedModel<tf::SessionConfig::cpu> {
    static constexpr const char* name = "from_saved_model";
    static constexpr const char* doc =
        "Load a SavedModel from disk.\n\n"
        "Args:\n"
        "    path: Path to the SavedModel directory.\n"
        "    input_ops: Names of the input operations.\n"
        "    output_ops: Names of the output operations.\n\n"
        "Returns:\n"
        "    A new `TfSession` instance.\n\n"
        "Raises:\n"
        "    ValueError: If the model path does not exist.";
};

// Same as from_saved_model except for the GPU configuration.
struct FromSavedModelGpu : OpenSavedModel<tf::SessionConfig::gpu> {
    static constexpr const char* name = "from_saved_model_gpu";
    static constexpr const char* doc =
        "Load a SavedModel from disk with a GPU-enabled config.\n\n"
        "Args:\n"
        "    path: Path to the SavedModel directory.\n"
        "    input_ops: Names of the input operations.\n"
        "    output_ops: Names of the output operations.\n\n"
        "Returns:\n"
        "    A new `TfSession` instance configured for GPU inference.\n\n"
        "Raises:\n"
        "    ValueError: If the model path does not exist.";
};

struct Run {
    static constexpr const char* name = "run";
    static constexpr const char* doc =
        "Run inference on the model.\n\n"
        "Args:\n"
        "    inputs: Dictionary mapping operation names to numpy arrays (must be float32).\n\n"
        "Returns:\n"
        "    Dictionary mapping output operation names to numpy arrays.\n\n"
        "Raises:\n"
        "    ValueError: If the session is inactive or an input is not a valid numpy array.";
    static constexpr std::array params = {Param{"inputs"}};

    static binding::OpenDict call(TfSession& session, binding::Mapping inputs) {
        // NumPy's C API must be loaded before PyArray_Check and the other array calls below.
        require_numpy();
        // Convert every entry before the core runs: a bad entry leaves the counters alone.
        std::vector<tf::NamedArray> named;
        // Reserved to the dict's entry count, one NamedArray per entry; an empty dict passes an
        // empty list to the core.
        named.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(inputs.dict)));
        Py_ssize_t position = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        // PyDict_Next yields borrowed key and value references; nothing in the loop alters the
        // dict, which keeps the iteration valid.
        while (PyDict_Next(inputs.dict, &position, &key, &value)) {
            std::string op;
            // A non-str key leaves a pending exception from convert, and take_exception_text
            // consumes it into the ValueError message.
            if (!binding::convert(key, op))
                binding::raise_value_error("dict key must be str: " + take_exception_text());
            auto array = copy_float32_array(value);
            if (!array)
                binding::raise_value_error("value for key '" + op +
                                           "' must be a numpy float32 array: " + array.error());
            // The op name and the owned copy are moved in, so nothing here references the caller's
            // arrays after conversion.
            named.emplace_back(std::move(op), std::move(*array));
        }

        // value_or_raise turns a core error into a Python exception, so no result dict is built in
        // that case.
        auto outputs = binding::value_or_raise(session.run(named));

        // Inputs are done with; free them before building the result.
        named.clear();
        binding::OpenDict result;
        // Each output array hands its buffer to NumPy through to_numpy, without copying the
        // values.
        for (auto& [op, array] : outputs) result.set(op, to_numpy(std::move(array)));
        return result;
    }
};

struct Stats {
    static constexpr const char* name = "stats";
    static constexpr const char* doc =
        "Get inference statistics for this session.\n\n"
        "Returns:\n"
        "    Dictionary with keys:\n"
        "    - inference_count (int): number of successful inference runs.\n"
        "    - total_time_ms (float): total inference time in milliseconds.\n"
        "    - avg_time_ms (float): average time per inference in milliseconds.";
    static constexpr std::array<Param, 0> params{};
    // total_time_ms divides the microseconds as a double and keeps the fraction, while avg_time_ms
    // comes from the truncated average_ms: 2501 us over 2 runs gives 2.501 and 1.25.
    static binding::ResultDict call(const TfSession& session) {
        static const binding::DictShape shape{"inference_count", "total_time_ms", "avg_time_ms"};
        return binding::ResultDict(shape)
            .add(session.inference_count())
            .add(static_cast<double>(session.total_time_us()) / 1000.0)
            .add(average_ms(session));
    }
};

struct Close {
    static constexpr const char* name = "close";
    static constexpr const char* doc = "Close the session and free resources.";
    static constexpr std::array<Param, 0> params{};
    // Closes the core session while the Python object stays alive.
    static void call(TfSession& session) { session.close(); }
};

struct TfSessionClass {
    using Core = TfSession;
    static constexpr const char* name = "TfSession";
    static constexpr const char* doc =
        "TensorFlow SavedModel session with inference support.\n\n"
        "This class exposes the core inference session to Python.\n\n"
        "Example:\n"
        "    >>> import numpy as np\n"
        "    >>> session = TfSession.from_saved_model(\"/path/to/model\", [\"input\"], "
        "[\"output\"])\n"
        "    >>> result = session.run({\"input\": np.zeros((1, 4), dtype=np.float32)})\n"
        "    >>> print(session.stats())\n"
        "    >>> session.close()";
    using methods = binding::List<Run, Stats, Close>;
    using static_methods = binding::List<FromSavedModel, FromSavedModelGpu>;
    // Example: id alpha, active, with 2 runs totalling 3000 us, gives TfSession(id=alpha,
    // active=true, inferences=2, avg_ms=1.5).
    static std::string repr(const TfSession& session) {
        return "TfSession(id=" + session.id() +
               ", active=" + (session.active() ? "true" : "false") +
               ", inferences=" + std::to_string(session.inference_count()) +
               ", avg_ms=" + common::fixed_text(average_ms(session), 1) + ")";
    }
};

Object open_session(std::string path, std::vector<std::string> input_ops,
                    std::vector<std::string> output_ops, tf::SessionConfig config) {
    // The session id is derived from the path before both go to the core; the op lists are moved,
    // while the path is copied for each use.
    auto session = binding::value_or_raise(
        TfSession::from_saved_model(session_id(path), std::filesystem::path(path),
                                    std::move(input_ops), std::move(output_ops), config));
    // make_instance builds a TfSession Python object around the moved core session, and Object
    // owns the returned reference.
    return Object(binding::make_instance<TfSessionClass>(std::move(session)));
}

// ---------------------------------------------------------------------------------------------
// PyTfBridge

using tf::PyTfBridge;

// Keeps only each layer's name, in the metadata's order.
std::vector<std::string> layer_names(const std::vector<tf::LayerInfo>& layers) {
    std::vector<std::string> names;
    names.reserve(layers.size());
    for (const tf::LayerInfo& layer : layers) names.push_back(layer.name);
    return names;
}

struct Metadata {
    static constexpr const char* name = "metadata";
    static constexpr const char* doc = "Get the model metadata as a dictionary.";
    static constexpr std::array<Param, 0> params{};
    static binding::ResultDict call(const PyTfBridge& bridge) {
        // The model_size value is measured from the model directory by dir_size on every call, not
        // read from the metadata.
        static const binding::DictShape shape{"framework", "name",       "version",   "trained_at",
                                              "input_ops", "output_ops", "model_size"};
        const tf::ModelMetadata& m = bridge.metadata();
        return binding::ResultDict(shape)
            .add(m.framework)
            .add(m.name)
            .add(m.version)
            .add(m.trained_at)
            .add(layer_names(m.inputs))
            .add(layer_names(m.outputs))
            .add(tf::dir_size(bridge.model_path()));
    }
};

struct IsValid {
    static constexpr const char* name = "is_valid";
    static constexpr const char* doc =
        "Validate that the model files are compatible with the metadata.";
    static constexpr std::array<Param, 0> params{};
    // Runs the full validation each time and keeps only its verdict.
    static bool call(const PyTfBridge& bridge) { return bridge.validate().is_valid(); }
};

struct Validate {
    static constexpr const char* name = "validate";
    static constexpr const char* doc = "Get the full validation report.";
    static constexpr std::array<Param, 0> params{};
    static binding::ResultDict call(const PyTfBridge& bridge) {
        static const binding::DictShape shape{"is_valid", "issues", "warnings"};
        tf::ValidationReport report = bridge.validate();
        // is_valid is read before issues and warnings are moved out of the report, so the verdict
        // reflects the report as it was built.
        const bool valid = report.is_valid();
        return binding::ResultDict(shape)
            .add(valid)
            .add(std::move(report.issues))
            .add(std::move(report.warnings));
    }
};

struct GenerateWrapper {
    static constexpr const char* name = "generate_wrapper";
    static constexpr const char* doc =
        "Generate the source code of an inference wrapper from the model metadata.\n\n"
        "Returns:\n"
        "    A string holding the wrapper's source code.\n\n"
        "Raises:\n"
        "    ValueError: If wrapper generation fails.";
    static constexpr std::array<Param, 0> params{};
    static std::string call(const PyTfBridge& bridge) {
        // Only the metadata's name reaches generate_wrapper.
        return tf::generate_wrapper(bridge.metadata().name);
    }
};

struct PyTfBridgeClass {
    using Core = PyTfBridge;
    static constexpr const char* name = "PyTfBridge";
    static constexpr const char* doc =
        "Bridge for importing TensorFlow/Keras models trained in Python.\n\n"
        "This class exposes the core model bridge to Python: it reads a model directory's\n"
        "metadata, validates its layout and generates inference-wrapper source code.\n\n"
        "Example:\n"
        "    >>> bridge = PyTfBridge(\"/path/to/saved_model\")\n"
        "    >>> print(bridge.metadata())\n"
        "    >>> print(bridge.is_valid())";
    static constexpr std::array params = {Param{"model_path"}};
    static std::expected<PyTfBridge, tf::BridgeError> construct(std::string model_path) {
        // create returns either a bridge or a BridgeError; the error is passed on unchanged.
        return PyTfBridge::create(std::filesystem::path(std::move(model_path)));
    }
    using methods = binding::List<Metadata, IsValid, Validate, GenerateWrapper>;
    static std::string repr(const PyTfBridge& bridge) {
        // The path appears in its native string form.
        return "PyTfBridge(name=" + bridge.metadata().name +
               ", framework=" + bridge.metadata().framework +
               ", path=" + bridge.model_path().native() + ")";
    }
};

}  // namespace

std::span<const binding::Registration> tf_surface() {
    // Lists the session class before the bridge; the module's order comes from its public list.
    static constexpr auto surface = binding::registrations<TfSessionClass, PyTfBridgeClass>();
    return surface;
}

}  // namespace tarmelix::py
