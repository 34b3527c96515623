// The registration table of the module: every function and class in the
// order the execution step registers them, which is also their order in
// __all__.
#include "registration.h"

#include <array>

#include "arguments.h"
#include "call_frame.h"
#include "fix_file.h"

namespace borelith::py {

namespace {

// A function row; its entry is filled in once the function's body exists.
Registration function(const char* name, int flags, const char* doc) {
  return Registration{Registration::Kind::Function, PyMethodDef{name, nullptr, flags, doc}, nullptr};
}

// A class row; its type getter is filled in once the class exists.
Registration class_row(const char* name) {
  return Registration{Registration::Kind::Class, PyMethodDef{name, nullptr, 0, nullptr}, nullptr};
}

// Function objects keep a pointer to their PyMethodDef: the table lives for
// the life of the process.
std::array<Registration, 223> g_registrations = {{
    function("engine_version", kNoArgsFlags,
             "engine_version()\n--\n\n"
             "The engine's version text."),
    function("engine_fingerprint", kNoArgsFlags,
             "engine_fingerprint()\n--\n\n"
             "The engine's build fingerprint: 16 hexadecimal digits."),
    function("run_check", kArgsFlags,
             "run_check(path=None, text=None, data=None, dict_version=None, include_warnings=False, include_fyi=False, warnings_as_errors=False, check_files=False, encoding=None, dict_path=None, dict_bytes=None, dict_replace=False, cert=None, strict_cert=False)\n--\n\n"
             "Checks one AGS4 document, given as a path, a text or bytes, and returns the verdict, the "
             "edition, the counts per tier, every finding, and the findings as JSON and NDJSON. A "
             "document or option that cannot be used gives the failure dictionary."),
    Registration{Registration::Kind::Function,
                 PyMethodDef{"fix_file", as_cfunction(fix_file), kArgsFlags,
                             "fix_file(path=None, text=None, data=None, dict_version=None, encoding=None, include_risky=False, only=None, exclude=None, dict_path=None, dict_bytes=None, dict_replace=False, on_code_case=\"keep\", recode=None)\n--\n\n"
                             "Applies the mechanical fixes to one AGS4 document and returns the fixed bytes, the "
                             "residual findings and the ledger of the fixes made. Nothing is written."},
                 nullptr},
    function("staged_write", kArgsFlags,
             "staged_write(path, data)\n--\n\n"
             "Writes data to path through a temporary file in the same folder, which replaces path only "
             "once the whole content is written."),
    function("list_rules", kNoArgsFlags,
             "list_rules()\n--\n\n"
             "The rule catalogue as JSON text."),
    function("diff_files", kArgsFlags,
             "diff_files(a, b, dict_version=None, encoding=None)\n--\n\n"
             "The revision delta between two AGS4 documents, as pretty JSON text."),
    function("merge_files", kArgsFlags,
             "merge_files(files, on_type_clash=\"error\", on_missing_tran=\"reconcile\", dict_version=None, encoding=None, tran_issue=None, tran_date=None, tran_producer=None, tran_recipient=None, tran_status=None, tran_description=None, tran_remarks=None, dict_rows=\"keep\", row_order=\"input\", on_code_case=\"keep\", recode=None)\n--\n\n"
             "Merges two or more AGS4 documents into one and returns the merged bytes with the merge "
             "warnings and revisions as JSON."),
    function("parse_primitives", kArgsFlags,
             "parse_primitives(path=None, text=None, data=None, encoding=None)\n--\n\n"
             "Parses one AGS4 document into per-group dictionaries. Cells are text; headings, units, "
             "types and row values exclude the row tag."),
    function("parse_arrow", kArgsFlags,
             "parse_arrow(path=None, text=None, data=None, encoding=None)\n--\n\n"
             "Parses one AGS4 document and hands out per-group metadata only. The parsed document stays "
             "in the _handle, which builds a group's typed Arrow table on first use and keeps the parse "
             "for byte-faithful re-emission."),
    function("parse_compat_arrow", kArgsFlags,
             "parse_compat_arrow(path=None, text=None, data=None, encoding=None, only_groups=None)\n--\n\n"
             "Parses one AGS4 document into one all-text Arrow table per group, with a leading HEADING "
             "tag column and positional column names c0, c1, ... group_records serves the duplicate-"
             "GROUP check and ragged the ragged-row check."),
    function("read_groups_raw", kArgsFlags,
             "read_groups_raw(path, recover_duplicate_headings=False, truncate_excess_fields=False)\n--\n\n"
             "Reads the raw cells of every group of an AGS4 file."),
    function("render_read_json", kArgsFlags,
             "render_read_json(headings, rows)\n--\n\n"
             "Renders one group's headings and rows as JSON text."),
    function("render_read_csv", kArgsFlags,
             "render_read_csv(headings, rows)\n--\n\n"
             "Renders one group's headings and rows as CSV text."),
    function("resolve_dict", kArgsFlags,
             "resolve_dict(tran_ags=None, override_version=None)\n--\n\n"
             "Resolves the dictionary edition of a TRAN_AGS value or an override."),
    function("dict_group_unit_type", kArgsFlags,
             "dict_group_unit_type(edition, group)\n--\n\n"
             "The units and types of a group's headings in one edition."),
    function("emit_ags4_from_arrow", kArgsFlags,
             "emit_ags4_from_arrow(tables, edition=None, mode=None, units=None, types=None, synthesise_metadata=False, tran_issue=None, tran_date=None, tran_producer=None, tran_recipient=None, tran_status=None, tran_description=None, tran_remarks=None, dict_rows=None, row_order=None)\n--\n\n"
             "Emits AGS4 bytes from (group code, Arrow table) pairs and judges the output in autofix, "
             "report or strict mode."),
    function("emit_ags4_from_arrow_unchecked", kArgsFlags,
             "emit_ags4_from_arrow_unchecked(tables, edition=None, units=None, types=None)\n--\n\n"
             "Emits AGS4 bytes from (group code, Arrow table) pairs without judging the output."),
    function("emit_ags4_compat", kArgsFlags,
             "emit_ags4_compat(tables)\n--\n\n"
             "Emits AGS4 bytes from all-text (group code, Arrow table) pairs whose first column is the "
             "row tag."),
    function("emit_ags4_compat_to_path", kArgsFlags,
             "emit_ags4_compat_to_path(tables, path)\n--\n\n"
             "Emits AGS4 from all-text (group code, Arrow table) pairs into a file, through a temporary "
             "file in its folder."),
    class_row("Sidecar"),
    function("registry_groups_json", kNoArgsFlags,
             "registry_groups_json()\n--\n\n"
             "Every group of the standard dictionary as a JSON array."),
    function("registry_ancestor_chain", kArgsFlags,
             "registry_ancestor_chain(code)\n--\n\n"
             "A group's chain of parent groups."),
    function("registry_inherited_key_names", kArgsFlags,
             "registry_inherited_key_names(code)\n--\n\n"
             "The KEY headings a group inherits from its parent groups."),
    function("registry_dictionary_json", kArgsFlags,
             "registry_dictionary_json(edition=None)\n--\n\n"
             "The standard dictionary of one edition as JSON text."),
    function("registry_abbreviations_json", kArgsFlags,
             "registry_abbreviations_json(edition, shape)\n--\n\n"
             "The abbreviations of one edition as JSON text, in the flat or nested shape."),
    function("registry_editions", kNoArgsFlags,
             "registry_editions()\n--\n\n"
             "The built-in editions, oldest first."),
    function("resolve_encoding_label", kArgsFlags,
             "resolve_encoding_label(label)\n--\n\n"
             "The standard name of the encoding that a label names."),
    function("registry_fallback_edition", kNoArgsFlags,
             "registry_fallback_edition()\n--\n\n"
             "The edition used when none can be resolved."),
    function("registry_type_clash_modes", kNoArgsFlags,
             "registry_type_clash_modes()\n--\n\n"
             "The accepted values of on_type_clash, default first."),
    function("registry_missing_tran_modes", kNoArgsFlags,
             "registry_missing_tran_modes()\n--\n\n"
             "The accepted values of on_missing_tran, default first."),
    function("registry_dict_rows_modes", kNoArgsFlags,
             "registry_dict_rows_modes()\n--\n\n"
             "The accepted values of dict_rows, default first."),
    function("registry_row_order_modes", kNoArgsFlags,
             "registry_row_order_modes()\n--\n\n"
             "The accepted values of row_order, default first."),
    function("registry_code_case_modes", kNoArgsFlags,
             "registry_code_case_modes()\n--\n\n"
             "The accepted values of on_code_case, default first."),
    function("canonical_type", kArgsFlags,
             "canonical_type(ags_type)\n--\n\n"
             "The category of an AGS TYPE code."),
    function("display_hint", kArgsFlags,
             "display_hint(ags_type)\n--\n\n"
             "The numeric display hint of an AGS TYPE code."),
    function("parse_value", kArgsFlags,
             "parse_value(raw, ags_type)\n--\n\n"
             "A cell's text read as a value of an AGS TYPE."),
    function("transport_pack", kArgsFlags,
             "transport_pack(src, dest, level=9)\n--\n\n"
             "Compresses a file into one zstd frame."),
    function("transport_unpack", kArgsFlags,
             "transport_unpack(src, dest)\n--\n\n"
             "Restores a file from zstd frames."),
    function("transport_lock", kArgsFlags,
             "transport_lock(src, dest, password, level=9, log_n=None)\n--\n\n"
             "Compresses a file and seals it in an age passphrase envelope."),
    function("transport_unlock", kArgsFlags,
             "transport_unlock(src, dest, password)\n--\n\n"
             "Opens an age passphrase envelope and restores the file."),
    function("transport_pack_bytes", kArgsFlags,
             "transport_pack_bytes(data, level=9)\n--\n\n"
             "Compresses bytes into one zstd frame."),
    function("transport_unpack_bytes", kArgsFlags,
             "transport_unpack_bytes(data)\n--\n\n"
             "Restores bytes from zstd frames."),
    function("transport_lock_bytes", kArgsFlags,
             "transport_lock_bytes(data, password, level=9, log_n=None)\n--\n\n"
             "Compresses bytes and seals them in an age passphrase envelope."),
    function("transport_unlock_bytes", kArgsFlags,
             "transport_unlock_bytes(data, password)\n--\n\n"
             "Opens an age passphrase envelope and restores the bytes."),
    class_row("AAVT"), class_row("ABBR"), class_row("ACVT"), class_row("AELO"), class_row("AFLK"),
    class_row("AIVT"), class_row("ALOS"), class_row("APSV"), class_row("ARTW"), class_row("ASDI"),
    class_row("ASNS"), class_row("AWAD"), class_row("BKFL"), class_row("CBRG"), class_row("CBRP"),
    class_row("CBRT"), class_row("CDIA"), class_row("CHIS"), class_row("CHOC"), class_row("CMPG"),
    class_row("CMPT"), class_row("CONG"), class_row("CONS"), class_row("CORE"), class_row("CPDG"),
    class_row("CPDT"), class_row("CPTG"), class_row("CPTM"), class_row("CPTP"), class_row("CPTT"),
    class_row("CPTY"), class_row("CPTZ"), class_row("CTRC"), class_row("CTRD"), class_row("CTRG"),
    class_row("CTRP"), class_row("CTRS"), class_row("DCPG"), class_row("DCPT"), class_row("DETL"),
    class_row("DICT"), class_row("DISC"), class_row("DLOG"), class_row("DMDG"), class_row("DMDT"),
    class_row("DMTG"), class_row("DMTP"), class_row("DMTT"), class_row("DMTZ"), class_row("DOBS"),
    class_row("DPRB"), class_row("DPRG"), class_row("DREM"), class_row("ECTN"), class_row("ELRG"),
    class_row("ERES"), class_row("ESCG"), class_row("ESCT"), class_row("FGHG"), class_row("FGHI"),
    class_row("FGHS"), class_row("FGHT"), class_row("FILE"), class_row("FLSH"), class_row("FRAC"),
    class_row("FRST"), class_row("GCHM"), class_row("GEOL"), class_row("GRAG"), class_row("GRAT"),
    class_row("HDIA"), class_row("HDPH"), class_row("HORN"), class_row("ICBR"), class_row("IDEN"),
    class_row("IFID"), class_row("IPEN"), class_row("IPID"), class_row("IPRG"), class_row("IPRT"),
    class_row("IRDX"), class_row("IRES"), class_row("ISAG"), class_row("ISAT"), class_row("ISPT"),
    class_row("ISTA"), class_row("ISTG"), class_row("ISTR"), class_row("ISTS"), class_row("ITCH"),
    class_row("IVAN"), class_row("LBSG"), class_row("LBST"), class_row("LDEN"), class_row("LDYN"),
    class_row("LFCN"), class_row("LLIN"), class_row("LLPL"), class_row("LNMC"), class_row("LOCA"),
    class_row("LPDN"), class_row("LPEN"), class_row("LRES"), class_row("LSLT"), class_row("LSTG"),
    class_row("LSTT"), class_row("LSWL"), class_row("LTCH"), class_row("LUCT"), class_row("LVAN"),
    class_row("MCVG"), class_row("MCVT"), class_row("MOND"), class_row("MONG"), class_row("MONS"),
    class_row("PIPE"), class_row("PLTG"), class_row("PLTT"), class_row("PMMC"), class_row("PMMD"),
    class_row("PMMG"), class_row("PMTD"), class_row("PMTG"), class_row("PMTL"), class_row("PMTP"),
    class_row("PMTZ"), class_row("PREM"), class_row("PROJ"), class_row("PTIM"), class_row("PTST"),
    class_row("PUMG"), class_row("PUMT"), class_row("RCAG"), class_row("RCAT"), class_row("RCCV"),
    class_row("RDEN"), class_row("RELD"), class_row("RESC"), class_row("RESD"), class_row("RESG"),
    class_row("RESP"), class_row("RESS"), class_row("RPLT"), class_row("RSCH"), class_row("RSHR"),
    class_row("RTEN"), class_row("RUCS"), class_row("RWCO"), class_row("SAMP"), class_row("SCDG"),
    class_row("SCDT"), class_row("SCPG"), class_row("SCPP"), class_row("SCPT"), class_row("SHBG"),
    class_row("SHBT"), class_row("STND"), class_row("SUCT"), class_row("TNPC"), class_row("TRAN"),
    class_row("TREG"), class_row("TREM"), class_row("TRET"), class_row("TRIG"), class_row("TRIT"),
    class_row("TYPE"), class_row("UNIT"), class_row("WADD"), class_row("WETH"), class_row("WGPG"),
    class_row("WGPT"), class_row("WINS"), class_row("WSTD"), class_row("WSTG"),
    function("ags4_to_excel", kArgsFlags,
             "ags4_to_excel(input_file, output_file, ordered_keys=None)\n--\n\n"
             "Writes an AGS4 file as an XLSX workbook with one worksheet per group."),
    function("excel_to_ags4", kArgsFlags,
             "excel_to_ags4(input_file, output_file, format_numeric_columns=True)\n--\n\n"
             "Writes an XLSX, XLS, XLSB or ODS workbook as an AGS4 file."),
    function("ags4_bytes_to_xlsx", kArgsFlags,
             "ags4_bytes_to_xlsx(data, ordered_keys=None, recover_duplicate_headings=False, truncate_excess_fields=False)\n--\n\n"
             "AGS4 bytes as XLSX workbook bytes."),
    function("xlsx_bytes_to_ags4", kArgsFlags,
             "xlsx_bytes_to_ags4(data, format_numeric_columns=True)\n--\n\n"
             "Workbook bytes (XLSX, XLS, XLSB or ODS) as AGS4 bytes."),

}};

}  // namespace

std::span<Registration> registrations() { return g_registrations; }

void add_to_module(PyObject* module, PyObject* name, PyObject* object) {
  PyRef all = PyRef::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_python_error();
    PyErr_Clear();
    all = created(PyList_New(0));
    if (PyObject_SetAttrString(module, "__all__", all.get()) < 0) throw_python_error();
  } else if (!PyList_Check(all.get())) {
    raise_not_instance(all.get(), "list");
  }
  if (PyList_Append(all.get(), name) < 0) fault("could not append __name__ to __all__");
  if (PyObject_SetAttr(module, name, object) < 0) throw_python_error();
}

void add_function(PyObject* module, PyMethodDef* def) {
  PyRef module_name = created(PyModule_GetNameObject(module));
  PyRef function = PyRef::steal(PyCFunction_NewEx(def, module, module_name.get()));
  if (!function) throw_python_error();
  PyRef name = PyRef::steal(PyObject_GetAttrString(function.get(), "__name__"));
  if (!name) throw_python_error();
  if (!PyUnicode_Check(name.get())) raise_not_instance(name.get(), "str");
  add_to_module(module, name.get(), function.get());
}

}  // namespace borelith::py
