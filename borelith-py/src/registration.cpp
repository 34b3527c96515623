// The registration table of the module: every function and class in the
// order the execution step registers them, which is also their order in
// __all__.
#include "registration.h"

#include <array>

#include <borelith/records/record_class_types.h>

#include "arguments.h"
#include "call_frame.h"
#include "check_functions.h"
#include "compat_functions.h"
#include "dictionary_functions.h"
#include "emit_typed.h"
#include "diff_files.h"
#include "fix_file.h"
#include "merge_files.h"
#include "parse_functions.h"
#include "raw_read_functions.h"
#include "sidecar_class.h"
#include "staged_write_function.h"
#include "transport_functions.h"
#include "value_functions.h"
#include "workbook_functions.h"

namespace borelith::py {

namespace {

// A function row; its entry is filled in once the function's body exists.
Registration function(const char* name, int flags, const char* doc) {
  // A row with no body has a null ml_meth and no type getter; the Kind alone marks it as a
  // function.
  return Registration{Registration::Kind::Function, PyMethodDef{name, nullptr, flags, doc}, nullptr};
}

// A function row whose body exists.
template <class Entry>
Registration function(const char* name, Entry entry, int flags, const char* doc) {
  // as_cfunction turns the entry into the PyCFunction that PyMethodDef stores. The flags tell the
  // interpreter which calling shape to use, so kNoArgsFlags or kArgsFlags must agree with the
  // entry's own parameters.
  return Registration{Registration::Kind::Function, PyMethodDef{name, as_cfunction(entry), flags, doc}, nullptr};
}

// A class row; its type getter is filled in once the class exists.
Registration class_row(const char* name, PyTypeObject* (*class_type)() = nullptr) {
  // The name is the only part of the PyMethodDef a class row uses; flags 0 and a null doc fill the
  // rest. The getter defaults to null.
  return Registration{Registration::Kind::Class, PyMethodDef{name, nullptr, 0, nullptr}, class_type};
}

// A group record class row, with the records component's type getter.
Registration record_class(const char* code) {
  // The group code is both the class's name in the module and the key that selects the records
  // component's getter.
  return Registration{Registration::Kind::Class, PyMethodDef{code, nullptr, 0, nullptr},
                      records::record_class_type_getter(code)};
}

// Function objects keep a pointer to their PyMethodDef: the table lives for
// the life of the process.
std::array<Registration, 223> g_registrations = {{
    function("engine_version", engine_version, kNoArgsFlags,
             "engine_version()\n--\n\n"
             "The engine's version text."),
    function("engine_fingerprint", engine_fingerprint, kNoArgsFlags,
             "engine_fingerprint()\n--\n\n"
             "The engine's build fingerprint: 16 hexadecimal digits."),
    function("run_check", run_check, kArgsFlags,
             "run_check(path=None, text=None, data=None, dict_version=None, include_warnings=False, include_fyi=False, warnings_as_errors=False, check_files=False, encoding=None, dict_path=None, dict_bytes=None, dict_replace=False, cert=None, strict_cert=False, keep_reading=False)\n--\n\n"
             "Checks one AGS4 document, given as a path, a text or bytes, and returns the verdict, the "
             "edition, the counts per tier, every finding, and the findings as JSON and NDJSON. A "
             "document or option that cannot be used gives the failure dictionary. With keep_reading the "
             "result also holds the SHA-256 of the bytes checked and, under reading, the document itself "
             "(group metadata and the Reading handle of parse_arrow), so that a caller who checks and then "
             "reads parses once."),
    function("fix_file", fix_file, kArgsFlags,
             "fix_file(path=None, text=None, data=None, dict_version=None, encoding=None, include_risky=False, only=None, exclude=None, dict_path=None, dict_bytes=None, dict_replace=False, on_code_case=\"keep\", recode=None)\n--\n\n"
             "Applies the mechanical fixes to one AGS4 document and returns the fixed bytes, the "
             "residual findings and the ledger of the fixes made. Nothing is written."),
    function("staged_write", staged_write_entry, kArgsFlags,
             "staged_write(path, data, follow_links=True)\n--\n\n"
             "Writes data to path through a temporary file in the same folder, which replaces path only "
             "once the whole content is written. A link is written through to its final target, or, with "
             "follow_links=False, replaced itself by the new file, so that nothing outside the folder is "
             "written; an existing file keeps its permission bits (and owner and group where allowed); a "
             "path that exists and is not a regular file is refused and left as it is."),
    function("list_rules", list_rules, kNoArgsFlags,
             "list_rules()\n--\n\n"
             "The rule catalogue as JSON text."),
    function("diff_files", diff_files, kArgsFlags,
             "diff_files(a, b, dict_version=None, encoding=None)\n--\n\n"
             "Compare two AGS4 documents (raw `a`/`b` bytes). Returns `{ok:true,\n"
             "delta_json}` (the serialised `RevisionDelta`, which the Python layer parses)\n"
             "or the `{ok:false, error_kind, exit_code, error}` failure dict."),
    function("merge_files", merge_files, kArgsFlags,
             "merge_files(files, on_type_clash=\"error\", on_missing_tran=\"reconcile\", dict_version=None, encoding=None, tran_issue=None, tran_date=None, tran_producer=None, tran_recipient=None, tran_status=None, tran_description=None, tran_remarks=None, dict_rows=\"keep\", row_order=\"input\", on_code_case=\"keep\", recode=None, names=None)\n--\n\n"
             "Merge raw AGS4 documents (`files`, \u22652). Returns `{ok:true, merged (bytes),\n"
             "warnings_json, revisions_json}` \u2014 the Python layer parses the two JSON\n"
             "strings \u2014 or the `{ok:false, error_kind, exit_code, error}` failure dict."),
    function("parse_primitives", parse_primitives_entry, kArgsFlags,
             "parse_primitives(path=None, text=None, data=None, encoding=None)\n--\n\n"
             "Parses one AGS4 document into per-group dictionaries. Cells are text; headings, units, "
             "types and row values exclude the row tag."),
    function("parse_arrow", parse_arrow_entry, kArgsFlags,
             "parse_arrow(path=None, text=None, data=None, encoding=None)\n--\n\n"
             "Parses one AGS4 document and hands out per-group metadata only. The parsed document stays "
             "in the _handle, which builds a group's typed Arrow table on first use and keeps the parse "
             "for byte-faithful re-emission."),
    function("parse_compat_arrow", parse_compat_arrow_entry, kArgsFlags,
             "parse_compat_arrow(path=None, text=None, data=None, encoding=None, only_groups=None)\n--\n\n"
             "Parses one AGS4 document into one all-text Arrow table per group, with a leading HEADING "
             "tag column and positional column names c0, c1, ... group_records serves the duplicate-"
             "GROUP check and ragged the ragged-row check."),
    function("read_groups_raw", read_groups_raw_entry, kArgsFlags,
             "read_groups_raw(path, recover_duplicate_headings=False, truncate_excess_fields=False)\n--\n\n"
             "Reads the raw cells of every group of an AGS4 file."),
    function("render_read_json", render_read_json_entry, kArgsFlags,
             "render_read_json(headings, rows)\n--\n\n"
             "Renders one group's headings and rows as JSON text."),
    function("render_read_csv", render_read_csv_entry, kArgsFlags,
             "render_read_csv(headings, rows)\n--\n\n"
             "Renders one group's headings and rows as CSV text."),
    function("resolve_dict", resolve_dict_entry, kArgsFlags,
             "resolve_dict(tran_ags=None, override_version=None)\n--\n\n"
             "The (edition, resolution) pair for a TRAN_AGS value, or for an override that forces an "
             "edition."),
    function("dict_group_unit_type", dict_group_unit_type_entry, kArgsFlags,
             "dict_group_unit_type(edition, group)\n--\n\n"
             "Heading to (unit, type) for a group's headings in one edition, in dictionary order."),
    function("emit_ags4_from_arrow", emit_ags4_from_arrow_entry, kArgsFlags,
             "emit_ags4_from_arrow(tables, edition=None, mode=None, units=None, types=None, synthesise_metadata=False, tran_issue=None, tran_date=None, tran_producer=None, tran_recipient=None, tran_status=None, tran_description=None, tran_remarks=None, dict_rows=None, row_order=None)\n--\n\n"
             "Build valid AGS4 from per-group Arrow tables. Returns (bytes, findings_json, applied, "
             "fixes_applied): the output, the validator's findings on it, and the safe fixes that the "
             "autofix mode applied (report and strict apply none; strict refuses an output with an "
             "error finding)."),
    function("emit_ags4_from_arrow_unchecked", emit_ags4_from_arrow_unchecked_entry, kArgsFlags,
             "emit_ags4_from_arrow_unchecked(tables, edition=None, units=None, types=None)\n--\n\n"
             "Emits AGS4 bytes from (group code, Arrow table) pairs without judging the output: the bytes "
             "emit_ags4_from_arrow gives in report mode without TRAN stamp, metadata synthesis, DICT "
             "pruning or key order."),
    function("emit_ags4_compat", emit_ags4_compat_entry, kArgsFlags,
             "emit_ags4_compat(tables)\n--\n\n"
             "Writes (group code, Arrow table) pairs as AGS4 bytes, verbatim and in order. Each table is "
             "one group: its column names are the HEADING record (\"HEADING\", then the headings in AGS "
             "order) and each row is one record whose first cell is its tag (UNIT, TYPE or DATA). One "
             "empty line follows every group."),
    function("emit_ags4_compat_to_path", emit_ags4_compat_to_path_entry, kArgsFlags,
             "emit_ags4_compat_to_path(tables, path)\n--\n\n"
             "Writes what emit_ags4_compat returns into the file at path, streamed through a temporary "
             "file in its folder that replaces path only once every group is written."),
    class_row("Sidecar", sidecar_type),
    function("registry_groups_json", registry_groups_json_entry, kNoArgsFlags,
             "registry_groups_json()\n--\n\n"
             "Every group of the standard dictionary as a JSON array."),
    function("registry_ancestor_chain", registry_ancestor_chain_entry, kArgsFlags,
             "registry_ancestor_chain(code)\n--\n\n"
             "The group code, its parent, the parent's parent and so on up to a root group."),
    function("registry_inherited_key_names", registry_inherited_key_names_entry, kArgsFlags,
             "registry_inherited_key_names(code)\n--\n\n"
             "The KEY headings a group inherits from its parent group, sorted."),
    function("registry_dictionary_json", registry_dictionary_json_entry, kArgsFlags,
             "registry_dictionary_json(edition=None)\n--\n\n"
             "The standard dictionary of one edition as JSON text."),
    function("registry_abbreviations_json", registry_abbreviations_json_entry, kArgsFlags,
             "registry_abbreviations_json(edition, shape)\n--\n\n"
             "The abbreviations of one edition as JSON text, in the flat or nested shape."),
    function("registry_editions", registry_editions_entry, kNoArgsFlags,
             "registry_editions()\n--\n\n"
             "The built-in editions, oldest first."),
    function("resolve_encoding_label", resolve_encoding_label_entry, kArgsFlags,
             "resolve_encoding_label(label)\n--\n\n"
             "The standard name of the encoding that a label names (None: UTF-8), or None when the label "
             "is refused."),
    function("registry_fallback_edition", registry_fallback_edition_entry, kNoArgsFlags,
             "registry_fallback_edition()\n--\n\n"
             "The edition used when none can be resolved."),
    function("registry_type_clash_modes", registry_type_clash_modes_entry, kNoArgsFlags,
             "registry_type_clash_modes()\n--\n\n"
             "The accepted values of on_type_clash, default first."),
    function("registry_missing_tran_modes", registry_missing_tran_modes_entry, kNoArgsFlags,
             "registry_missing_tran_modes()\n--\n\n"
             "The accepted values of on_missing_tran, default first."),
    function("registry_dict_rows_modes", registry_dict_rows_modes_entry, kNoArgsFlags,
             "registry_dict_rows_modes()\n--\n\n"
             "The accepted values of dict_rows, default first."),
    function("registry_row_order_modes", registry_row_order_modes_entry, kNoArgsFlags,
             "registry_row_order_modes()\n--\n\n"
             "The accepted values of row_order, default first."),
    function("registry_code_case_modes", registry_code_case_modes_entry, kNoArgsFlags,
             "registry_code_case_modes()\n--\n\n"
             "The accepted values of on_code_case, default first."),
    function("canonical_type", canonical_type_entry, kArgsFlags,
             "canonical_type(ags_type)\n--\n\n"
             "The category of an AGS TYPE code (\"string\", \"integer\", \"decimal\", \"datetime\", "
             "\"bool\"), or None for a code that does not classify."),
    function("display_hint", display_hint_entry, kArgsFlags,
             "display_hint(ags_type)\n--\n\n"
             "The printf-style display hint of a numeric AGS TYPE code (\"%.2f\" for 2DP), or None."),
    function("parse_value", parse_value_entry, kArgsFlags,
             "parse_value(raw, ags_type)\n--\n\n"
             "A cell's text read as a value of its AGS TYPE: str, int, float, a naive datetime, bool, or "
             "None for a blank or unreadable cell."),
    function("transport_pack", transport_pack_entry, kArgsFlags,
             "transport_pack(src, dest, level=9)\n--\n\n"
             "zstd-compresses any file to dest and returns the dict of bytes (the size written), ratio "
             "(bytes over the source size) and elapsed_s."),
    function("transport_unpack", transport_unpack_entry, kArgsFlags,
             "transport_unpack(src, dest)\n--\n\n"
             "zstd-decompresses a file that transport_pack produced back to dest and returns the dict of "
             "bytes (the size written) and elapsed_s."),
    function("transport_lock", transport_lock_entry, kArgsFlags,
             "transport_lock(src, dest, password, level=9, log_n=None)\n--\n\n"
             "zstd-compresses and age-passphrase-encrypts any file to dest and returns the dict of bytes, "
             "ratio and elapsed_s. The envelope is a standard age file that other age implementations "
             "open; log_n is the scrypt work factor (1 to 20, default 18)."),
    function("transport_unlock", transport_unlock_entry, kArgsFlags,
             "transport_unlock(src, dest, password)\n--\n\n"
             "age-passphrase-decrypts and zstd-decompresses src to dest and returns the dict of bytes and "
             "elapsed_s. A wrong passphrase, or an envelope not sealed for a passphrase, raises "
             "RuntimeError."),
    function("transport_pack_bytes", transport_pack_bytes_entry, kArgsFlags,
             "transport_pack_bytes(data, level=9)\n--\n\n"
             "zstd-compresses bytes to bytes: one standard zstd frame."),
    function("transport_unpack_bytes", transport_unpack_bytes_entry, kArgsFlags,
             "transport_unpack_bytes(data)\n--\n\n"
             "zstd-decompresses bytes to bytes."),
    function("transport_lock_bytes", transport_lock_bytes_entry, kArgsFlags,
             "transport_lock_bytes(data, password, level=9, log_n=None)\n--\n\n"
             "zstd-compresses and age-passphrase-encrypts bytes to bytes; log_n is the scrypt work factor "
             "(1 to 20, default 18)."),
    function("transport_unlock_bytes", transport_unlock_bytes_entry, kArgsFlags,
             "transport_unlock_bytes(data, password)\n--\n\n"
             "age-passphrase-decrypts and zstd-decompresses bytes to bytes. A wrong passphrase, or an "
             "envelope not sealed for a passphrase, raises RuntimeError."),
    record_class("AAVT"), record_class("ABBR"), record_class("ACVT"), record_class("AELO"), record_class("AFLK"),
    record_class("AIVT"), record_class("ALOS"), record_class("APSV"), record_class("ARTW"), record_class("ASDI"),
    record_class("ASNS"), record_class("AWAD"), record_class("BKFL"), record_class("CBRG"), record_class("CBRP"),
    record_class("CBRT"), record_class("CDIA"), record_class("CHIS"), record_class("CHOC"), record_class("CMPG"),
    record_class("CMPT"), record_class("CONG"), record_class("CONS"), record_class("CORE"), record_class("CPDG"),
    record_class("CPDT"), record_class("CPTG"), record_class("CPTM"), record_class("CPTP"), record_class("CPTT"),
    record_class("CPTY"), record_class("CPTZ"), record_class("CTRC"), record_class("CTRD"), record_class("CTRG"),
    record_class("CTRP"), record_class("CTRS"), record_class("DCPG"), record_class("DCPT"), record_class("DETL"),
    record_class("DICT"), record_class("DISC"), record_class("DLOG"), record_class("DMDG"), record_class("DMDT"),
    record_class("DMTG"), record_class("DMTP"), record_class("DMTT"), record_class("DMTZ"), record_class("DOBS"),
    record_class("DPRB"), record_class("DPRG"), record_class("DREM"), record_class("ECTN"), record_class("ELRG"),
    record_class("ERES"), record_class("ESCG"), record_class("ESCT"), record_class("FGHG"), record_class("FGHI"),
    record_class("FGHS"), record_class("FGHT"), record_class("FILE"), record_class("FLSH"), record_class("FRAC"),
    record_class("FRST"), record_class("GCHM"), record_class("GEOL"), record_class("GRAG"), record_class("GRAT"),
    record_class("HDIA"), record_class("HDPH"), record_class("HORN"), record_class("ICBR"), record_class("IDEN"),
    record_class("IFID"), record_class("IPEN"), record_class("IPID"), record_class("IPRG"), record_class("IPRT"),
    record_class("IRDX"), record_class("IRES"), record_class("ISAG"), record_class("ISAT"), record_class("ISPT"),
    record_class("ISTA"), record_class("ISTG"), record_class("ISTR"), record_class("ISTS"), record_class("ITCH"),
    record_class("IVAN"), record_class("LBSG"), record_class("LBST"), record_class("LDEN"), record_class("LDYN"),
    record_class("LFCN"), record_class("LLIN"), record_class("LLPL"), record_class("LNMC"), record_class("LOCA"),
    record_class("LPDN"), record_class("LPEN"), record_class("LRES"), record_class("LSLT"), record_class("LSTG"),
    record_class("LSTT"), record_class("LSWL"), record_class("LTCH"), record_class("LUCT"), record_class("LVAN"),
    record_class("MCVG"), record_class("MCVT"), record_class("MOND"), record_class("MONG"), record_class("MONS"),
    record_class("PIPE"), record_class("PLTG"), record_class("PLTT"), record_class("PMMC"), record_class("PMMD"),
    record_class("PMMG"), record_class("PMTD"), record_class("PMTG"), record_class("PMTL"), record_class("PMTP"),
    record_class("PMTZ"), record_class("PREM"), record_class("PROJ"), record_class("PTIM"), record_class("PTST"),
    record_class("PUMG"), record_class("PUMT"), record_class("RCAG"), record_class("RCAT"), record_class("RCCV"),
    record_class("RDEN"), record_class("RELD"), record_class("RESC"), record_class("RESD"), record_class("RESG"),
    record_class("RESP"), record_class("RESS"), record_class("RPLT"), record_class("RSCH"), record_class("RSHR"),
    record_class("RTEN"), record_class("RUCS"), record_class("RWCO"), record_class("SAMP"), record_class("SCDG"),
    record_class("SCDT"), record_class("SCPG"), record_class("SCPP"), record_class("SCPT"), record_class("SHBG"),
    record_class("SHBT"), record_class("STND"), record_class("SUCT"), record_class("TNPC"), record_class("TRAN"),
    record_class("TREG"), record_class("TREM"), record_class("TRET"), record_class("TRIG"), record_class("TRIT"),
    record_class("TYPE"), record_class("UNIT"), record_class("WADD"), record_class("WETH"), record_class("WGPG"),
    record_class("WGPT"), record_class("WINS"), record_class("WSTD"), record_class("WSTG"),
    function("ags4_to_excel", ags4_to_excel_entry, kArgsFlags,
             "ags4_to_excel(input_file, output_file, ordered_keys=None)\n--\n\n"
             "Converts an AGS4 file to an XLSX workbook, one worksheet per group. The workbook is built in memory "
             "and written through a staged write only once the conversion has succeeded; returns the stats."),
    function("excel_to_ags4", excel_to_ags4_entry, kArgsFlags,
             "excel_to_ags4(input_file, output_file, format_numeric_columns=True)\n--\n\n"
             "Converts an XLSX, XLS, XLSB or ODS workbook file to an AGS4 file. The AGS4 text is built in memory "
             "and written through a staged write only once the conversion has succeeded; returns the stats."),
    function("ags4_bytes_to_xlsx", ags4_bytes_to_xlsx_entry, kArgsFlags,
             "ags4_bytes_to_xlsx(data, ordered_keys=None, recover_duplicate_headings=False, truncate_excess_fields=False)\n--\n\n"
             "Converts AGS4 bytes to XLSX bytes in memory, touching no file system. It is the in-memory twin of "
             "ags4_to_excel and returns the workbook bytes together with the stats, so that a caller can have "
             "the workbook without a temporary file."),
    function("xlsx_bytes_to_ags4", xlsx_bytes_to_ags4_entry, kArgsFlags,
             "xlsx_bytes_to_ags4(data, format_numeric_columns=True)\n--\n\n"
             "Converts XLSX bytes to AGS4 bytes in memory, touching no file system. It is the in-memory twin of "
             "excel_to_ags4 and returns the AGS4 bytes together with the stats."),
}};

}  // namespace

// The span views the one static array itself, not a copy, so a caller that changes an entry
// changes the table that function objects point into.
std::span<Registration> registrations() { return g_registrations; }

void add_to_module(PyObject* module, PyObject* name, PyObject* object) {
  // The attribute lookup returns a new reference or null, and steal takes it over either way.
  PyRef all = PyRef::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    // Only a missing attribute starts a new __all__. Any other lookup error is handed on as it
    // stands.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_python_error();
    // The AttributeError is cleared before more API calls, which must not run with an exception
    // still set.
    PyErr_Clear();
    all = created(PyList_New(0));
    // The new list is stored on the module before anything is appended, so later calls find it and
    // append to the same list.
    if (PyObject_SetAttrString(module, "__all__", all.get()) < 0) throw_python_error();
  } else if (!PyList_Check(all.get())) {
    // An __all__ of any type other than list is refused rather than replaced.
    raise_not_instance(all.get(), "list");
  }
  // Each call appends, so __all__ follows the order of the calls. Nothing checks for a name
  // already present: a second call with the same name appends it again and rebinds the attribute.
  if (PyList_Append(all.get(), name) < 0) fault("could not append __name__ to __all__");
  // The object is bound under the same name object that went into __all__.
  if (PyObject_SetAttr(module, name, object) < 0) throw_python_error();
}

void add_function(PyObject* module, PyMethodDef* def) {
  // The module's name is passed to the new function, which becomes the function's __module__.
  PyRef module_name = created(PyModule_GetNameObject(module));
  // PyCFunction_NewEx keeps the def pointer and binds the module as the function's self, so def
  // must live as long as the function; the static table is what guarantees that.
  PyRef function = PyRef::steal(PyCFunction_NewEx(def, module, module_name.get()));
  if (!function) throw_python_error();
  // The name is read back from the function object, which takes it from def->ml_name, and is
  // checked as a str before it becomes a key of __all__ and of the module.
  PyRef name = PyRef::steal(PyObject_GetAttrString(function.get(), "__name__"));
  if (!name) throw_python_error();
  if (!PyUnicode_Check(name.get())) raise_not_instance(name.get(), "str");
  // The function is registered through the same path as every other object, so it lands in __all__
  // in call order.
  add_to_module(module, name.get(), function.get());
}

}  // namespace borelith::py
