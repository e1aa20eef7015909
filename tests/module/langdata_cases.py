#!/usr/bin/env python3
"""Cases of the language-data reader: a description for langdata.py and what loading it gives.

For each case, writes OUT_DIR/<name>/languagedata_embedded.bin and OUT_DIR/<name>/expected.txt:
"status N", then the standard output and standard error of the load, then the dump of the
records (one line per field that holds something; see tests/module/record_dump.cpp).

    langdata_cases.py --out-dir OUT_DIR
"""

import argparse
import os
import pathlib
import shutil
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "language_data"))
import langdata  # noqa: E402

CASES = []


def case(name, description, status, dump, out="", err=""):
    CASES.append((name, description, status, dump, out, err))


def i32(value):
    return struct.pack("<i", value).hex()


TN_RULES = "[Tn]\nDebugLevel = 0\n\n[general]\ngeneral1 = ([0-9]+)kg|||$1 kilograms\n"
# A block whose one ini line has an odd length.
BAD_TN_BLOCK = i32(1) + "03414100"

NOT_A_NET = b"\x00B<Nnet> </Nnet> "
TRIE = {"keys": {"ab": 0, "abc": 1}}

# The runtime's line for a "<Nnet>" frame without components (its source place is cut by the test).
NET_MESSAGE = "Error: loadNetLayers no layers read\n"

# Small networks that load: a two-unit affine layer with a softmax over one block, in the token
# form, and a packed float affine layer.
TINY_NET = {"form": "nnet", "components": [
    {"name": "AffineTransform", "out": 2, "in": 2, "weights": [[0.5, -0.25], [1.0, 0.75]],
     "bias": [0.1, -0.1]},
    {"name": "BlockSoftmax", "out": 2, "in": 2, "blocks": [2]}]}
TINY_QUANT_NET = {"form": "quant", "layers": [
    {"type": 1, "matrix": 0, "windowed": 0,
     "weights": {"rows": 2, "cols": 1, "values": [0.5, -1.5]}, "bias": [0.25]}]}

# Rule sources for rule_sets.py.
POLY_RULES = """features string string string
group "行"
rule "hang2"
when 2 InWordList "业 情"
rule "xing2"
when 0 TextNotEqual ""
group "长"
rule "zhang3"
when 1 EndsWithListWord "成 生"
"""
BREAK_RULES = """features string string string
group "的"
rule "## #0"
when 2 InWordList "时候"
"""
TONE_RULES = """features string int
group "不"
rule "bu2"
when 1 IntEqual 4
group "一"
rule "yi2"
when 1 IntEqual 4
"""
ERHUA_RULES = """features string
group "儿"
rule "r"
when 0 TextNotEqual ""
"""
DUPLICATE_RULES = """features string
group "b"
rule "1"
when 0 InWordList "x"
group "a"
rule "2"
when 0 InWordList "x"
group "b"
rule "3"
when 0 InWordList "x"
"""
# What the module loader prints for model bytes that are no model.
TARN_MESSAGE = "Invalidate buffer to create module\n"
TAGGER_SKIP_MESSAGE = ("error: line 1 of the tagger model: a feature must have 1 to 255 bytes; "
                       "the line is skipped.\n")

PHONES = [
    {"id": 0, "name": "a", "carries_tone": 1, "attr1": 2, "attr2": 1, "attr3": 3, "attr4": 4},
    {"id": 1, "name": "zh", "attr2": 0},
    {"id": 2, "name": "", "attr2": -1},
    {"id": 3, "name": "x", "stored_attr2": 7},
]


def one(record, **extra):
    return {"records": [record], **extra}


# Files that load.

case("no_records", {"records": []}, 0, "Count: 0\n")

case("every_item_and_section_of_this_reader", one({
    "type_id": 5,
    "phones": PHONES,
    "SixByteTable": ["010203040506", "a0a1a2a3a4a5"],
    "PosTags": ["n", "v"],
    "Lexicon": {"中": "zh ong1", "文": "w en2"},
    "TabMapB": {"b": "B"},
    "ReplaceMap": {"Ａ": "A"},
    "TabMapD": {"d": "D"},
    "EnLexicon": {"hello": "hh ah l ow"},
    "TnRules": TN_RULES,
    "StringListA": ["a1"],
    "StringListB": ["b1", "b2"],
    "StringListC": [],
    "StringA": "text A",
    "StringB": "",
    "Polyphone": {"kind": 0},
    "FloatVectorA": [0.5, -2, 1e30],
    "StringListD": ["d"],
    "TabMapF": {"f": "F"},
    "TabMapG": {"g": "G"},
    "FloatVectorB": "1 2.5",
    "sections": {
        "ToneData": ["1", "2"],
        "BreakPostProcessData": [3, 0.5, 2, 1, 0.25],
        "TransfBreakModelData": {"form": "current", "models": []},
        "CharPhoneAlignData": {"header": "h", "entries": [{"key": "中", "pairs": [["zh", 0.5]]}]},
    },
}), 0, """Count: 1
record 0
TypeId: 5
PhoneSet: [0 "a" 1 2 1 3 4] [1 "zh" 0 0 0 0 0] [2 "" 0 0 -1 0 0] [3 "x" 0 0 -1 0 0]
TnRules: "PinYin"
Lexicon: "中"="zh ong1" "文"="w en2"
TabMapB: "b"="B"
ReplaceMap: "Ａ"="A"
HasMapPair: 1
TabMapD: "d"="D"
EnLexicon: "hello"="hh ah l ow"
PosTags: "n" "v"
HasTransfBreakModels: true
StringListD: "d"
TabMapF: "f"="F"
TabMapG: "g"="G"
FloatVectorB: 1 2.5
FloatVectorA: 0.5 -2 1e+30
StringListA: "a1"
StringListB: "b1" "b2"
StringA: "text A"
StringB: ""
SixByteTable: 010203040506 A0A1A2A3A4A5
ToneDataText: "1" "2"
ToneData: 1 2
BreakPostProcess: 3 0.5 2 1 0.25
CharPhoneAlign "中": "zh"=0.5
""")

case("records_follow_each_other_and_name_their_normalisers", {"records": [
    {"type_id": 9, "TnRules": TN_RULES},
    {"type_id": 40, "TnRules": TN_RULES},
    {"type_id": 1},
]}, 0, """Count: 3
record 0
TypeId: 9
PhoneSet:
TnRules: "WuuShangHai"
record 1
TypeId: 40
PhoneSet:
TnRules: ""
record 2
TypeId: 1
PhoneSet:
""")

case("flags_other_than_one_leave_items_absent", one({
    "type_id": 0,
    "SixByteTable": {"flag": 2},
    "BreakModel": {"flag": -1},
    "PosTags": {"flag": 0x100},
    "Embedding": {"flag": 2},
    "TrieDictA": {"flag": -1},
    "TnRules": {"flag": 2},
    "CommaTrie": {"flag": 3},
    "StringA": {"flag": -1},
    "Polyphone": {"kind": -3},
    "AuxNet": {"flag": 2},
}), 0, "Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\n")

case("maps_cut_at_runs_of_their_separator_and_keep_first_values", one({
    "Lexicon": ["a\tb\tc", "\tx\ty", "ab", "a\tz", "k\t\t\tv", "t\t", "\t\t", ""],
    "ReplaceMap": ["a|b|c", "|x|y", "ab", "a|z", "a\tb"],
}), 0, """Count: 1
record 0
TypeId: 0
PhoneSet:
Lexicon: "a"="b" "k"="v" "x"="y"
ReplaceMap: "a"="b" "x"="y"
""")

case("strings_end_at_a_zero_unit_and_take_long_prefixes", one({
    "StringA": "abc\x00def",
    "StringB": "x" * 66,
    "StringListA": ["\U0001F600", "é"],
}), 0, """Count: 1
record 0
TypeId: 0
PhoneSet:
StringListA: "\U0001F600" "é"
StringA: "abc"
StringB: "%s"
""" % ("x" * 66))

case("item_11_absent_from_the_file_leaves_its_flag_to_item_12", one({
    "type_id": 2, "TrieDictB": {"bytes": b""}, "TnRules": TN_RULES, "StringListA": ["after"],
}), 0, """Count: 1
record 0
TypeId: 2
PhoneSet:
TnRules: "ChEnMix"
StringListA: "after"
""")

case("headers_that_are_not_the_expected_section_are_not_consumed", {"records": [
    {"type_id": 0},
    {"type_id": 7},  # read as a name length of 7 and a wrong name
    {"type_id": 101},  # a name length above 100
    {"type_id": -5},  # a negative name length
    {"type_id": 12, "sections": {"ToneData": ["3"]}},
]}, 0, """Count: 5
record 0
TypeId: 0
PhoneSet:
record 1
TypeId: 7
PhoneSet:
record 2
TypeId: 101
PhoneSet:
record 3
TypeId: -5
PhoneSet:
record 4
TypeId: 12
PhoneSet:
ToneDataText: "3"
ToneData: 3
""")

case("a_section_out_of_order_is_left_unread", one({
    "sections": [["ToneData", ["4"]], ["PolyRuleData", b"\x01\x02"]],
}), 0, """Count: 1
record 0
TypeId: 0
PhoneSet:
ToneDataText: "4"
ToneData: 4
""")

case("a_header_cut_by_the_end_of_the_file_is_no_section", one({
    "tail": i32(12) + b"PolyR".hex(),
}), 0, "Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\n")

case("tone_data_reads_decimal_integers", one({"sections": {"ToneData": [
    "12", " \t12 \n", "", "   ", "7x", "-3", "+4", "99999999999", "x5",
]}}), 0, """Count: 1
record 0
TypeId: 0
PhoneSet:
ToneDataText: "12" " \\x0912 \\x0A" "" "   " "7x" "-3" "+4" "99999999999" "x5"
ToneData: 12 12 0 7 -3 4 2147483647 0
""")

case("transformer_current_form", one({"sections": {"TransfBreakModelData": {
    "form": "current", "skipped": 77, "header": "deadbeef",
    "models": [{"id": 3, "name": "first", "data": "0102"},
               {"id": 9, "name": b"tw\x00o", "data": ""}],
    "char": [{"kind": 0}, {"kind": 1}],
    "tag": [{"kind": 3}, {"kind": -1}],
    "pos": [{"kind": 0}, {"kind": 0}],
}}}), 0, """Count: 1
record 0
TypeId: 0
PhoneSet:
TransfBreakModel: 3 "first" char=none tag=none pos=none module=none
TransfBreakModel: 9 "tw" char=none tag=none pos=none module=none
HasTransfBreakModels: true
""", out=TARN_MESSAGE * 2 + "wtf word2emb temp_int not 2\n" * 2
         + "wtf wb2emb temp_int not 2\n" * 2 + "wtf temp_int not 2\n" * 2)

case("transformer_current_form_without_models", one({"sections": {"TransfBreakModelData": {
    "form": "current", "models": []}}}), 0,
     "Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\nHasTransfBreakModels: true\n")

case("transformer_older_form", one({"sections": {"TransfBreakModelData": {
    "form": "older", "data": "00000000505750", "char": None, "tag": {"flag": 2}, "pos": None,
}}}), 0, """Count: 1
record 0
TypeId: 0
PhoneSet:
TransfBreakModel: 0 "" char=none tag=none pos=none module=none
HasTransfBreakModels: true
""", out="load leagacy transf breakmodel\n" + TARN_MESSAGE)

case("char_phone_align_pairs_counts_and_keys", one({"sections": {"CharPhoneAlignData": {
    "header": "table",
    "entries": [
        {"key": "a", "count": " 2  ", "pairs": ["x:1", "y:0.25"]},
        {"key": "b", "count": "2.95", "pairs": ["p:1", "q:2", "r:3"]},
        {"key": "c", "count": "2.89", "pairs": ["s:1", "t:2"]},
        {"key": "d", "pairs": [":0.5", "u:1", "u:2", "v: 3e1 "]},
        {"key": "a", "pairs": ["z:4"]},
        {"key": "e", "count": "0", "pairs": []},
        {"key": "f", "count": "-1.5", "pairs": []},
    ],
}}}), 0, """Count: 1
record 0
TypeId: 0
PhoneSet:
CharPhoneAlign "a": "z"=4
CharPhoneAlign "b": "p"=1 "q"=2 "r"=3
CharPhoneAlign "c": "s"=1 "t"=2
CharPhoneAlign "d": ""=0.5 "u"=1 "v"=30
CharPhoneAlign "e":
CharPhoneAlign "f":
""")

case("char_phone_align_with_no_entries", one({"sections": {"CharPhoneAlignData": {
    "header": "only the header"}}}), 0, "Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\n")


# Files that fail, one status each.

case("record_count_beyond_the_file_is_status_2", {"records": [{}], "record_count": 2}, 2,
     "Count: 0\n")

case("negative_record_count_is_status_2", {"records": [], "record_count": -1}, 2, "Count: 0\n")

case("empty_file_is_status_16", {"records": [], "record_count": None}, 16, "Count: 0\n")

# A record whose first part-of-speech tag is `stored` and whose file ends there. Four phones make
# the record long enough for the record count.
FOUR_PHONES = [{"id": i, "name": ""} for i in range(4)]
FOUR_PHONES_DUMP = "".join(f" [{i} \"\" 0 0 -1 0 0]" for i in range(4))


def ending_in_a_tag(stored, count=1):
    head = langdata.encode_record({"type_id": 1, "phones": FOUR_PHONES})[:108].hex()
    return {"records": [], "record_count": 1,
            "tail": head + i32(0) * 2 + i32(1) + i32(count) + stored}


for name, stored in [
    ("odd_string_length", "03414100"),
    ("string_shorter_than_its_length", "0a41004200"),
    ("unpaired_surrogate", "0200d8"),
    ("string_length_of_six_bytes", "808080808000"),
    ("string_length_cut_by_the_end_of_the_file", "84"),
]:
    case(f"{name}_is_status_16", ending_in_a_tag(stored), 16,
         f"Count: 1\nrecord 0\nTypeId: 1\nPhoneSet:{FOUR_PHONES_DUMP}\n")

case("string_list_keeps_the_strings_before_a_failure", ending_in_a_tag("02410003", count=2), 16,
     f"Count: 1\nrecord 0\nTypeId: 1\nPhoneSet:{FOUR_PHONES_DUMP}\nPosTags: \"A\"\n")

case("phone_count_beyond_the_file_is_status_16",
     {"records": [], "record_count": 1, "tail": i32(3) + i32(1000) + "00" * 200}, 16,
     "Count: 1\nrecord 0\nTypeId: 3\nPhoneSet:\n")

case("file_ending_inside_the_item_flags_is_status_16",
     {"records": [], "record_count": 1,
      "tail": langdata.encode_record({"type_id": 4, "phones": FOUR_PHONES[:1]})[:109].hex()}, 16,
     "Count: 1\nrecord 0\nTypeId: 4\nPhoneSet: [0 \"\" 0 0 -1 0 0]\n")

case("six_byte_table_count_beyond_the_file_is_status_16", one({
    "SixByteTable": {"raw": i32(0x7FFFFFFF)}}), 16, "Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\n")

case("string_list_count_beyond_the_file_is_status_16", one({
    "PosTags": {"raw": i32(1 << 30)}}), 16, "Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\n")

case("map_count_beyond_the_file_is_status_16", one({
    "Lexicon": {"raw": i32(1 << 30) + langdata.string("a\tb").hex()}}), 16,
     "Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\n")

case("failed_text_normalisation_block_is_status_16", one({
    "type_id": 5, "TnRules": {"block": BAD_TN_BLOCK}}), 16,
     "Count: 1\nrecord 0\nTypeId: 5\nPhoneSet:\nTnRules: \"\"\n")

case("embedding_code_width_other_than_8_or_16_is_status_2", one({
    "Embedding": {"raw": langdata.EMBEDDING_MARKER.hex() + "0c00" + i32(4)}}), 2,
     "Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\n")

for form, extra, kind in [("float", {}, "float:4"), ("quant", {"bits": 8}, "quant8:4"),
                          ("quant", {"bits": 16}, "quant16:4")]:
    case(f"embedding_{kind.split(':')[0]}_is_read_by_its_table", one({
        "Embedding": dict({"form": form, "dim": 4, "vocab": ["a"]}, **extra)}), 0,
         f"Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\nEmbedding: {kind}\n")
    # The table's values or codes end early.
    case(f"embedding_{kind.split(':')[0]}_with_short_values_is_status_16", one({
        "Embedding": dict({"form": form, "dim": 4, "vocab": ["a"], "values": [1, 2, 3],
                           "codes": [1, 2, 3]}, **extra)}), 16,
         f"Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\nEmbedding: {kind}\n")

# An empty vocabulary: the twelve bytes are the count, the reserved number and the next item's
# flag.
case("embedding_without_the_marker_is_a_float_table", one({
    "Embedding": {"raw": i32(7) + "00" * 12}}), 0,
     "Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\nEmbedding: float:7\n")

case("embedding_whose_vocabulary_does_not_read_is_status_16", one({
    "Embedding": {"raw": i32(2) + i32(3) + "0861"}}), 16,
     "Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\nEmbedding: float:2\n")

case("polyphone_kind_above_4_is_status_1", one({"Polyphone": {"kind": 5}}), 1,
     "Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\nPolyKind: 5\n")

case("polyphone_block_that_fails_is_released", one({"Polyphone": {
    "kind": 1, "char_count": 2, "char_trie": TRIE, "prons": ["a1"], "pron_trie": TRIE,
    "poly_net": NOT_A_NET, "context": 1, "feature_dim": 1}}), 16,
     "Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\nPolyKind: 1\n", err=NET_MESSAGE)

case("break_post_process_value_not_above_0_is_status_16", one({"sections": {
    "BreakPostProcessData": [3, 0.5, 0, 2, -0.25], "ToneData": ["1"]}}), 16,
     """Count: 1
record 0
TypeId: 0
PhoneSet:
ToneDataText: "1"
ToneData: 1
BreakPostProcess: 3 0.5 0 2 0
""")

for section in ("PolyRuleData", "BreakRuleData", "ToneRuleData", "ErhuaRuleData"):
    field = section.replace("RuleData", "Rules")
    case(f"{field.lower()}_cut_short_are_status_16", one({
        "sections": {section: "01000000"}}), 16,
         f"Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\n{field}: 0 features, 0 groups:\n")

case("all_four_rule_sets_load_with_sorted_groups", one({"type_id": 5, "sections": {
    "PolyRuleData": {"rules": POLY_RULES},
    "BreakRuleData": {"rules": BREAK_RULES},
    "ToneRuleData": {"rules": TONE_RULES},
    "ErhuaRuleData": {"rules": ERHUA_RULES},
}}), 0, """Count: 1
record 0
TypeId: 5
PhoneSet:
PolyRules: 3 features, 2 groups: "行"/2 "长"/1
BreakRules: 3 features, 1 groups: "的"/1
ToneRules: 2 features, 2 groups: "一"/1 "不"/1
ErhuaRules: 1 features, 1 groups: "儿"/1
""")

case("duplicate_rule_keys_are_reported_and_kept", one({"sections": {
    "PolyRuleData": {"rules": DUPLICATE_RULES}}}), 0, """Count: 1
record 0
TypeId: 0
PhoneSet:
PolyRules: 1 features, 3 groups: "a"/1 "b"/1 "b"/1
""", out='Duplicated string key "b"!\n')

case("rule_operand_of_the_wrong_kind_is_status_16", one({"sections": {
    "ToneRuleData": {"rules": 'features string\ngroup "a"\nrule "b"\nwhen 0 IntEqual "1"\n'}}}),
     16, "Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\nToneRules: 1 features, 1 groups: \"a\"/1\n")

case("tagger_model_lines_load", one({"sections": {
    "LaposModelData": ["n\tW0_a\t0.5", "v\tW0_b\t1.25", "n\t->\tv\t-0.5"]}}), 0,
     "Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\nPosTagger: present\n")

case("tagger_model_line_with_an_empty_feature_is_skipped", one({"sections": {
    "LaposModelData": ["n\t\t0.5", "n\tW0_a\t1"]}}), 0,
     "Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\nPosTagger: present\n", err=TAGGER_SKIP_MESSAGE)

case("tagger_model_without_lines_is_status_16", one({"sections": {"LaposModelData": []}}), 16,
     "Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\n")

case("tagger_line_count_beyond_the_file_is_status_16", one({"sections": {
    "LaposModelData": {"raw": i32(1 << 30)}}}), 16, "Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\n")

for item, extra in [("BreakModel", {"net": NOT_A_NET, "feature_dim": 2, "flag_feature": 1}),
                    ("AuxNet", {"net": NOT_A_NET, "param": 3})]:
    case(f"{item.lower()}_that_does_not_load_is_status_16", one({item: extra}), 16,
         "Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\n", err=NET_MESSAGE)

case("networks_load_in_every_network_place", one({
    "BreakModel": {"net": TINY_NET, "feature_dim": 2, "flag_feature": 1},
    "AuxNet": {"net": TINY_QUANT_NET, "param": 3},
    "Polyphone": {"kind": 1, "char_count": 2, "char_trie": TRIE, "prons": ["a1"],
                  "pron_trie": TRIE, "poly_net": TINY_NET, "context": 1, "feature_dim": 2},
    "sections": {"AddressBreakModelData": {"net": TINY_QUANT_NET, "feature_dim": 2,
                                           "flag_feature": 1}}}), 0,
     """Count: 1
record 0
TypeId: 0
PhoneSet:
AuxNetParam: 3
PolyFeatureDim: 2
PolyContext: 1
PolyphoneModel: chars=2 chartrie=yes prons=[ "a1" ] prontrie=yes nets=0
PolyNet: present
PolyKind: 1
NetBreakModel: kind=0 feature_dim=2 flag_feature=1
NetBreakModel: kind=1 feature_dim=2 flag_feature=1
AuxNet: present
""")

# A one-cell BLSTM break model, as the Mandarin break predictor reads it.
TINY_BLSTM_NET = {"form": "nnet", "components": [
    {"name": "BLstmStreams", "out": 2, "in": 2, "items": [
        {"matrix": [[0.5, -0.5], [0.25, 0.75], [-0.25, 0.5], [1.0, 0.0]]},
        {"matrix": [[0.5], [-0.5], [0.25], [0.1]]},
        {"vector": [0.1, 0.2, 0.3, 0.4]},
        {"vector": [0.1]}, {"vector": [0.2]}, {"vector": [0.3]},
        {"matrix": [[0.5, 0.5], [0.25, -0.75], [0.25, 0.5], [0.0, 1.0]]},
        {"matrix": [[0.25], [0.5], [-0.25], [0.1]]},
        {"vector": [0.0, 0.1, 0.2, 0.3]},
        {"vector": [0.3]}, {"vector": [0.2]}, {"vector": [0.1]}]},
    {"name": "AffineTransform", "out": 2, "in": 2, "weights": [[0.5, -0.5], [1.0, 0.25]],
     "bias": [0.0, 0.1]},
    {"name": "BlockSoftmax", "out": 2, "in": 2, "blocks": [2]}]}

case("blstm_break_model_loads", one({
    "BreakModel": {"net": TINY_BLSTM_NET, "feature_dim": 2, "flag_feature": 1}}), 0,
     """Count: 1
record 0
TypeId: 0
PhoneSet:
NetBreakModel: kind=0 feature_dim=2 flag_feature=1
""")

case("character_networks_load", one({"Polyphone": {
    "kind": 2, "char_count": 2, "char_trie": TRIE, "prons": ["a1"], "pron_trie": TRIE,
    "class_counts": ["1", "1"], "char_nets": [TINY_NET, TINY_QUANT_NET], "context": 1,
    "feature_dim": 2}}), 0,
     """Count: 1
record 0
TypeId: 0
PhoneSet:
PolyFeatureDim: 2
PolyContext: 1
PolyClassCounts: "1" "1"
PolyphoneModel: chars=2 chartrie=yes prons=[ "a1" ] prontrie=yes nets=2
PolyKind: 2
""")

case("network_whose_packed_size_runs_past_its_payload_is_status_16", one({
    "BreakModel": {"net": dict(TINY_QUANT_NET, size=4096), "feature_dim": 2,
                   "flag_feature": 1}}), 16,
     "Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\n",
     err="Error: loadQuantNetLayers packed net of 4096 bytes does not fit the payload\n")

case("address_break_model_that_does_not_load_is_status_16", one({"sections": {
    "AddressBreakModelData": {"net": NOT_A_NET, "feature_dim": 2, "flag_feature": 1}}}), 16,
     "Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\n", err=NET_MESSAGE)

case("triedicta_reads_its_strings_and_trie", one({"TrieDictA": {"table": {"a": "A"}}}), 0,
     'Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\nTrieDictA: "A" trie\n')
case("commatrie_reads", one({"CommaTrie": TRIE}), 0,
     "Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\nCommaTrie: present\n")

# A trie whose cell count runs past the end of the file.
SHORT_TRIE = {"raw": bytes([1]) + (1).to_bytes(4, "little") + (0).to_bytes(4, "little")
              + (5).to_bytes(4, "little")}
# The record keeps what it made before the failure, for the release to free.
for item, dump in [("TrieDictA", 'TrieDictA: "A" trie\n'), ("CommaTrie", "CommaTrie: present\n")]:
    value = {"strings": ["A"], "trie": SHORT_TRIE} if item == "TrieDictA" else SHORT_TRIE
    case(f"{item.lower()}_that_does_not_read_is_status_16", one({item: value}), 16,
         "Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\n" + dump)

case("transformer_embedding_loads_into_its_model", one({"sections": {
    "TransfBreakModelData": {
        "form": "current", "models": [{"id": 1, "name": "m", "data": ""}],
        "char": [{"kind": 2, "embedding": {"dim": 2, "vocab": ["a"], "values": [1, 2]}}]}}}), 0,
     """Count: 1
record 0
TypeId: 0
PhoneSet:
TransfBreakModel: 1 "m" char=float:2 tag=none pos=none module=none
HasTransfBreakModels: true
""", out=TARN_MESSAGE + "wtf wb2emb temp_int not 2\nwtf temp_int not 2\n")

case("transformer_embedding_that_does_not_load_is_status_16", one({"sections": {
    "TransfBreakModelData": {
        "form": "current", "models": [{"id": 1, "name": "m", "data": ""}],
        "char": [{"kind": 2, "embedding": {"dim": 2, "vocab": ["a"], "values": [1]}}]}}}), 16,
     """Count: 1
record 0
TypeId: 0
PhoneSet:
TransfBreakModel: 1 "m" char=float:2 tag=none pos=none module=none
HasTransfBreakModels: true
""", out=TARN_MESSAGE + "wtf wb2emb temp_int not 2\n")

case("older_transformer_embedding_loads_into_its_model", one({"sections": {
    "TransfBreakModelData": {"form": "older", "data": "01", "tag": {"dim": 3}}}}), 0,
     """Count: 1
record 0
TypeId: 0
PhoneSet:
TransfBreakModel: 0 "" char=none tag=float:3 pos=none module=none
HasTransfBreakModels: true
""", out="load leagacy transf breakmodel\n" + TARN_MESSAGE)

case("older_transformer_embedding_that_does_not_load_is_status_16", one({"sections": {
    "TransfBreakModelData": {"form": "older", "data": "01",
                             "tag": {"dim": 3, "vocab": ["a"], "values": [1, 2]}}}}), 16,
     """Count: 1
record 0
TypeId: 0
PhoneSet:
TransfBreakModel: 0 "" char=none tag=float:3 pos=none module=none
HasTransfBreakModels: true
""", out="load leagacy transf breakmodel\n" + TARN_MESSAGE)

case("transformer_model_length_beyond_the_file_is_status_16", one({"sections": {
    "TransfBreakModelData": {"raw": i32(0) + b"PWPP".hex() + i32(0) + i32(1) + i32(1) + i32(0)
                             + i32(1 << 30)}}}), 16,
     """Count: 1
record 0
TypeId: 0
PhoneSet:
TransfBreakModel: 1 "" char=none tag=none pos=none module=none
HasTransfBreakModels: true
""")

for name, value in [
    ("declared_string_count_too_large", {"header": "h", "string_count": 2}),
    ("count_text_with_trailing_letters", {"entries": [{"key": "k", "count": "2x",
                                                       "pairs": ["a:1", "b:1"]}]}),
    ("count_text_that_is_no_number", {"entries": [{"key": "k", "count": "", "pairs": []}]}),
    ("count_text_that_overflows", {"entries": [{"key": "k", "count": "1e999", "pairs": []}]}),
    ("pair_without_colon", {"entries": [{"key": "k", "pairs": ["a1"]}]}),
    ("pair_with_two_colons", {"entries": [{"key": "k", "pairs": ["a:1:2"]}]}),
    ("pair_weight_with_trailing_letters", {"entries": [{"key": "k", "pairs": ["a:1x"]}]}),
]:
    case(f"char_phone_align_{name}_is_status_16", one({"sections": {"CharPhoneAlignData": value}}),
         16, "Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\n")

case("char_phone_align_declared_string_count_too_small_is_status_16", one({"sections": {
    "CharPhoneAlignData": {"header": "h", "entries": [{"key": "k", "pairs": [["a", 1]]}],
                           "string_count": 3}}}), 16,
     "Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\nCharPhoneAlign \"k\": \"a\"=1\n")

case("char_phone_align_keeps_entries_read_before_a_failure", one({"sections": {
    "CharPhoneAlignData": {"entries": [{"key": "k", "pairs": ["a:1"]},
                                       {"key": "m", "pairs": ["b"]}]}}}), 16,
     "Count: 1\nrecord 0\nTypeId: 0\nPhoneSet:\nCharPhoneAlign \"k\": \"a\"=1\n")

case("failure_in_the_third_record_keeps_the_first_two", {"records": [
    {"type_id": 5, "PosTags": ["n"], "TnRules": TN_RULES},
    {"type_id": 1, "StringListA": ["s"]},
    {"type_id": 9, "Lexicon": {"a": "b"}, "StringA": {"raw": "03"}},
]}, 16, """Count: 3
record 0
TypeId: 5
PhoneSet:
TnRules: "PinYin"
PosTags: "n"
record 1
TypeId: 1
PhoneSet:
StringListA: "s"
record 2
TypeId: 9
PhoneSet:
Lexicon: "a"="b"
""")


# The builders' stamp after the records. The cases above are written without it, so that a file
# ends where its damage leaves it; these are about the stamp itself.
ONE_RECORD = {"records": [{"type_id": 19}]}
case("stamp_of_this_module_is_read", {**ONE_RECORD, "stamp": True}, 0, f"""Count: 1
Stamp: format {langdata.FORMAT}, version {langdata.LANGUAGE_DATA_VERSION}
record 0
TypeId: 19
PhoneSet:
""")
case("stamp_of_a_later_version_is_read", {**ONE_RECORD, "stamp": {"format": 1, "version": 7}},
     0, """Count: 1
Stamp: format 1, version 7
record 0
TypeId: 19
PhoneSet:
""")
# A format the reader does not know is refused before any record is read.
for name, number in (("later", 2), ("zero", 0), ("negative", -1)):
    case(f"stamp_of_a_{name}_format_is_status_16", {**ONE_RECORD, "stamp": {
        "format": number, "version": 1}}, 16, f"""Count: 0
Stamp: format {number}, version 1
""")
# A stamp cut short, or bytes after it, are no stamp: the records read as a file without one.
case("stamp_cut_short_is_no_stamp", {**ONE_RECORD, "stamp": False,
                                     "tail": langdata.stamp()[:-1]}, 0, """Count: 1
record 0
TypeId: 19
PhoneSet:
""")
case("bytes_after_the_stamp_leave_no_stamp", {**ONE_RECORD, "stamp": False,
                                              "tail": langdata.stamp() + b"\0"}, 0, """Count: 1
record 0
TypeId: 19
PhoneSet:
""")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out-dir", required=True, type=pathlib.Path)
    args = parser.parse_args(argv)
    names = [c[0] for c in CASES]
    duplicates = sorted({n for n in names if names.count(n) > 1})
    if duplicates:
        print(f"langdata_cases.py: cases named twice: {duplicates}", file=sys.stderr)
        return 1
    # Folders of cases that were renamed or removed would otherwise still be picked up.
    if args.out_dir.is_dir():
        shutil.rmtree(args.out_dir)
    for name, description, status, dump, out, err in CASES:
        directory = args.out_dir / name
        langdata.write_language_data(directory, {"stamp": False, **description})
        expected = f"status {status}\n--- stdout\n{out}--- stderr\n{err}--- records\n{dump}"
        (directory / "expected.txt").write_text(expected, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
