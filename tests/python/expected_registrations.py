"""Everything the module registers, in registration order: the signature
line of each function and the name of each class."""

# (name, first docstring line) for a function, (name, None) for a class.
REGISTRATIONS = [
    ('engine_version', 'engine_version()'),
    ('engine_fingerprint', 'engine_fingerprint()'),
    ('run_check', 'run_check(path=None, text=None, data=None, dict_version=None, include_warnings=False, include_fyi=False, warnings_as_errors=False, check_files=False, encoding=None, dict_path=None, dict_bytes=None, dict_replace=False, cert=None, strict_cert=False, keep_reading=False)'),
    ('fix_file', 'fix_file(path=None, text=None, data=None, dict_version=None, encoding=None, include_risky=False, only=None, exclude=None, dict_path=None, dict_bytes=None, dict_replace=False, on_code_case="keep", recode=None)'),
    ('staged_write', 'staged_write(path, data, follow_links=True)'),
    ('list_rules', 'list_rules()'),
    ('diff_files', 'diff_files(a, b, dict_version=None, encoding=None)'),
    ('merge_files', 'merge_files(files, on_type_clash="error", on_missing_tran="reconcile", dict_version=None, encoding=None, tran_issue=None, tran_date=None, tran_producer=None, tran_recipient=None, tran_status=None, tran_description=None, tran_remarks=None, dict_rows="keep", row_order="input", on_code_case="keep", recode=None, names=None)'),
    ('parse_primitives', 'parse_primitives(path=None, text=None, data=None, encoding=None)'),
    ('parse_arrow', 'parse_arrow(path=None, text=None, data=None, encoding=None)'),
    ('parse_compat_arrow', 'parse_compat_arrow(path=None, text=None, data=None, encoding=None, only_groups=None)'),
    ('read_groups_raw', 'read_groups_raw(path, recover_duplicate_headings=False, truncate_excess_fields=False)'),
    ('render_read_json', 'render_read_json(headings, rows)'),
    ('render_read_csv', 'render_read_csv(headings, rows)'),
    ('resolve_dict', 'resolve_dict(tran_ags=None, override_version=None)'),
    ('dict_group_unit_type', 'dict_group_unit_type(edition, group)'),
    ('emit_ags4_from_arrow', 'emit_ags4_from_arrow(tables, edition=None, mode=None, units=None, types=None, synthesise_metadata=False, tran_issue=None, tran_date=None, tran_producer=None, tran_recipient=None, tran_status=None, tran_description=None, tran_remarks=None, dict_rows=None, row_order=None)'),
    ('emit_ags4_from_arrow_unchecked', 'emit_ags4_from_arrow_unchecked(tables, edition=None, units=None, types=None)'),
    ('emit_ags4_compat', 'emit_ags4_compat(tables)'),
    ('emit_ags4_compat_to_path', 'emit_ags4_compat_to_path(tables, path)'),
    ("Sidecar", None),
    ('registry_groups_json', 'registry_groups_json()'),
    ('registry_ancestor_chain', 'registry_ancestor_chain(code)'),
    ('registry_inherited_key_names', 'registry_inherited_key_names(code)'),
    ('registry_dictionary_json', 'registry_dictionary_json(edition=None)'),
    ('registry_abbreviations_json', 'registry_abbreviations_json(edition, shape)'),
    ('registry_editions', 'registry_editions()'),
    ('resolve_encoding_label', 'resolve_encoding_label(label)'),
    ('registry_fallback_edition', 'registry_fallback_edition()'),
    ('registry_type_clash_modes', 'registry_type_clash_modes()'),
    ('registry_missing_tran_modes', 'registry_missing_tran_modes()'),
    ('registry_dict_rows_modes', 'registry_dict_rows_modes()'),
    ('registry_row_order_modes', 'registry_row_order_modes()'),
    ('registry_code_case_modes', 'registry_code_case_modes()'),
    ('canonical_type', 'canonical_type(ags_type)'),
    ('display_hint', 'display_hint(ags_type)'),
    ('parse_value', 'parse_value(raw, ags_type)'),
    ('transport_pack', 'transport_pack(src, dest, level=9)'),
    ('transport_unpack', 'transport_unpack(src, dest)'),
    ('transport_lock', 'transport_lock(src, dest, password, level=9, log_n=None)'),
    ('transport_unlock', 'transport_unlock(src, dest, password)'),
    ('transport_pack_bytes', 'transport_pack_bytes(data, level=9)'),
    ('transport_unpack_bytes', 'transport_unpack_bytes(data)'),
    ('transport_lock_bytes', 'transport_lock_bytes(data, password, level=9, log_n=None)'),
    ('transport_unlock_bytes', 'transport_unlock_bytes(data, password)'),
] + [(code, None) for code in """
    AAVT ABBR ACVT AELO AFLK AIVT ALOS APSV ARTW ASDI ASNS AWAD BKFL CBRG CBRP
    CBRT CDIA CHIS CHOC CMPG CMPT CONG CONS CORE CPDG CPDT CPTG CPTM CPTP CPTT
    CPTY CPTZ CTRC CTRD CTRG CTRP CTRS DCPG DCPT DETL DICT DISC DLOG DMDG DMDT
    DMTG DMTP DMTT DMTZ DOBS DPRB DPRG DREM ECTN ELRG ERES ESCG ESCT FGHG FGHI
    FGHS FGHT FILE FLSH FRAC FRST GCHM GEOL GRAG GRAT HDIA HDPH HORN ICBR IDEN
    IFID IPEN IPID IPRG IPRT IRDX IRES ISAG ISAT ISPT ISTA ISTG ISTR ISTS ITCH
    IVAN LBSG LBST LDEN LDYN LFCN LLIN LLPL LNMC LOCA LPDN LPEN LRES LSLT LSTG
    LSTT LSWL LTCH LUCT LVAN MCVG MCVT MOND MONG MONS PIPE PLTG PLTT PMMC PMMD
    PMMG PMTD PMTG PMTL PMTP PMTZ PREM PROJ PTIM PTST PUMG PUMT RCAG RCAT RCCV
    RDEN RELD RESC RESD RESG RESP RESS RPLT RSCH RSHR RTEN RUCS RWCO SAMP SCDG
    SCDT SCPG SCPP SCPT SHBG SHBT STND SUCT TNPC TRAN TREG TREM TRET TRIG TRIT
    TYPE UNIT WADD WETH WGPG WGPT WINS WSTD WSTG
""".split()] + [
    ('ags4_to_excel', 'ags4_to_excel(input_file, output_file, ordered_keys=None)'),
    ('excel_to_ags4', 'excel_to_ags4(input_file, output_file, format_numeric_columns=True)'),
    ('ags4_bytes_to_xlsx', 'ags4_bytes_to_xlsx(data, ordered_keys=None, recover_duplicate_headings=False, truncate_excess_fields=False)'),
    ('xlsx_bytes_to_ags4', 'xlsx_bytes_to_ags4(data, format_numeric_columns=True)'),
]

NAMES = [name for name, _ in REGISTRATIONS]
