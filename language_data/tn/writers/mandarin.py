"""Writes mandarin.tnrules."""
from . import currencies, merge, trie_pattern
from .han import (ANY_RANGE_MARK, CELSIUS, COLON, DEC, GROUPED, GROUPED_END, INT, PERCENT, RANGE,
                  RANGE_MARKS, WIDE_MARKS, WIDE_RANGE_MARK, Section, source)

FILE = "mandarin.tnrules"

HEADER = """\
# Mandarin text normalisation: dates, times, scores, ranges, versions, web and e-mail addresses,
# money, measures, percentages, telephone numbers, arithmetic and plain numbers, read as a Mandarin
# speaker reads them. Each say-as class has its own
# section; everything else goes through [general], where at one place the longest match wins and,
# for matches of equal length, the smaller rule number.
[Tn]
DebugLevel = 0"""

# The number words: the digits 0-9, then ten, the "one" of telephone numbers and the counting "two";
# the small units and the large ones.
DIGITS = ["零", "一", "二", "三", "四", "五", "六", "七", "八", "九"]
TEN = "十"
TELEPHONE_ONE = "幺"
COUNTING_TWO = "两"
SMALL_UNITS = ["十", "百", "千"]
LARGE_UNITS = ["万", "亿", "万亿", "亿亿"]

# The word of each printable ASCII character from "!" to "~"; letters stay as they are.
MARK_WORDS = {
    "!": "感叹号", '"': "引号", "#": "井号", "$": "美元符号", "%": "百分号", "&": "和",
    "'": "单引号", "(": "左括号", ")": "右括号", "*": "星号", "+": "加", ",": "逗号", "-": "杠",
    ".": "点", "/": "斜杠", ":": "冒号", ";": "分号", "<": "小于", "=": "等于", ">": "大于",
    "?": "问号", "@": "艾特", "[": "左方括号", "\\": "反斜杠", "]": "右方括号", "^": "脱字符",
    "_": "下划线", "`": "反引号", "{": "左花括号", "|": "竖线", "}": "右花括号", "~": "波浪号",
}

UNITS = [("km/h", "公里每小时"), ("km", "公里"), ("kg", "公斤"), ("cm", "厘米"), ("mm", "毫米"),
         ("ml", "毫升"), ("mg", "毫克"), ("m", "米"), ("g", "克"), ("L", "升")]
# The word of each currency read (by its code in currencies.py).
CURRENCY_WORDS = {"CNY": "元", "EUR": "欧元", "GBP": "英镑", "USD": "美元", "HKD": "港元"}
DOLLAR = CURRENCY_WORDS["USD"]
HONG_KONG_DOLLAR = CURRENCY_WORDS["HKD"]
# The signs written before the amount, besides the dollars ($ and HK$, rules of their own), and
# the currency each stands for: the yen signs are the yuan in Chinese text; the euro's and the
# pound's signs as every language writes them.
SIGNS = [("¥", "CNY"), ("￥", "CNY")] + [
    (sign, code) for sign, code in currencies.writings(["EUR", "GBP"]) if not sign.isalpha()]
YUAN_WORDS = "元|块"
# The magnitudes written after an amount of money ($2.5万), each read as itself; k is a thousand.
SCALES = [("万", "万"), ("亿", "亿"), ("千", "千"), ("百万", "百万"), ("千万", "千万"),
          ("万亿", "万亿"), ("萬", "萬"), ("億", "億"), ("k", "千"), ("K", "千")]
# Signs of a thousandth and of a ten-thousandth after a number.
PER_SIGNS = [("‰", "千分之"), ("‱", "万分之")]
# Roman numerals written as one character (第Ⅳ章), capital and small.
ROMAN = ["一", "二", "三", "四", "五", "六", "七", "八", "九", "十", "十一", "十二"]
ROMAN_CAPITALS = "ⅠⅡⅢⅣⅤⅥⅦⅧⅨⅩⅪⅫ"
ROMAN_SMALL = "ⅰⅱⅲⅳⅴⅵⅶⅷⅸⅹⅺⅻ"
OPERATORS = [("+", "加"), ("-", "减"), ("×", "乘以"), ("÷", "除以"), ("=", "等于")]
# What parts a telephone number into groups, read as a pause.
TELEPHONE_GAPS = [("-", "，"), (" ", "，")]

# Measure words, simplified and traditional: a number before one is a count (两个, never 二个).
CLASSIFIERS = """
个 只 位 本 次 条 张 件 天 岁 种 块 元 名 辆 台 份 倍 点
個 隻 條 張 歲 種 塊 輛 臺 點""".split()
# Words after an amount, besides the measure words and units: magnitudes, 年 and other times,
# money, and the nouns that a number counts.
AMOUNT_WORDS = """
十 百 千 万 亿 萬 億 兆 年 周 週 小时 小時 分钟 分鐘 秒 世纪 世紀 角 毛 美元 港元 欧元 歐元 英镑 英鎊
日元 蚊 人 户 戶 家 所 座 间 間 套 栋 棟 幢 层 層 页 頁 篇 首 部 字 句 行 项 項 批 场 場 届 屆 期 架
艘 颗 顆 棵 株 头 頭 匹 双 雙 对 對 箱 盒 瓶 杯 包 袋 票 笔 筆 单 單 米 公里 千米 厘米 毫米 公斤 千克 克
吨 噸 斤 升 毫升 亩 畝 公顷 公頃 平方 立方 度 瓦 伏""".split()
# The words after a number that a range mark may follow: a date's 月, 日 and 号, and every word
# of an amount (none longer than six bytes: the rules look that far for the mark).
UNIT_WORDS = ["月", "日", "号", "&&set:classifier&&", "&&set:amount&&", "&&map:unit&&"]
# Codes read digit by digit: a postal code after its word; a flight or a train (letters and
# digits: MU5101, 3U8633, G1234) after a word of travel or before a word of the journey; a bus
# route of three or four digits before its word (302路: a route of one or two digits is read as
# a number, 52路). A room or house number is read as its address class says.
POSTAL_WORDS = ["邮编", "邮政编码", "郵編", "郵政編碼"]
TRAVEL_WORDS = ["乘坐", "搭乘", "转乘", "轉乘", "改乘", "乘", "坐", "搭", "航班", "航班号", "航班號",
                "车次", "車次", "班次"]
JOURNEY_WORDS = ["航班", "班机", "班機", "次列车", "次列車", "次", "列车", "列車", "动车", "動車",
                 "高铁", "高鐵"]
ROUTE_WORDS = ["路", "号巴士", "號巴士", "号线公交"]
# Words that begin with 路 but name no route (1000路人: a thousand passers-by).
NOT_ROUTE_WORDS = ["路人"]
# After a postal code's or an address's word: a colon, 是 or 为, a blank.
LINK = "(?:是|为|為|：|:)? ?"
# Words before or after numbers joined by points that make them a version, not an IP address.
VERSION_WORDS = ["版本", "版"]

# Words after a span of years that make it no range of amounts.
YEAR_SPAN_WORDS = ["期间", "期間", "间", "間", "届", "屆"]

# The numbers of the rules that read "$" in [general] and in [currency], by the shape of the
# amount: a source laid over these rules reads "$" as another dollar.
DOLLAR_RULES = {
    "general": {"plain": 21, "grouped": 24, "grouped point": 25, "plain scale": 91,
                "grouped scale": 94},
    "currency": {"plain": 2, "grouped": 7, "grouped point": 8, "plain scale": 17,
                 "grouped scale": 20},
}

# An amount's word after a number: a measure word, an amount's word or a unit.
AMOUNT_WORD = "&&set:classifier&&|&&set:amount&&|&&map:unit&&"
# An amount's word or a percent sign after a number.
AMOUNT_AFTER = "%|％|" + AMOUNT_WORD
# Where a telephone number may stand: after no digit, letter, point, comma, dollar or hyphen; and
# its end, where no digit and no further group follows.
TELEPHONE_BEFORE = "(?<![0-9A-Za-z.,$-])"
TELEPHONE_END = "(?![0-9]|[.,-][0-9])"
# A hyphen or a blank between the groups of a telephone number; where it may be missing, it is
# kept as a group, which map:gap reads as a pause.
GAP = "(?:-| )"
KEPT_GAP = "(-| )?"


def digit_words(one=TELEPHONE_ONE):
    return "|".join(DIGITS + [TEN, one, COUNTING_TWO])


def mark_words():
    return "|".join(MARK_WORDS.get(chr(c), chr(c)) if not chr(c).isdigit() else DIGITS[c - 0x30]
                    for c in range(0x21, 0x7F))


def zh_num(one=TELEPHONE_ONE):
    s = Section("ZhNum")
    s.comment('Digits 0-9, then ten, the "one" of telephone numbers and the counting "two".')
    s.value("digital", digit_words(one))
    s.value("blowK", "|".join(SMALL_UNITS))
    s.value("overK", "|".join(LARGE_UNITS))
    s.comment('Words of the printable ASCII characters from "!" to "~"; the 14th, the full stop, '
              "is the decimal point.")
    s.value("punc", mark_words())
    return s


# A magnitude after an amount of money, no letter after it.
SCALE = "&&map:scale&&(?![A-Za-z])"


def money(sign, word, shape, groups_before=0):
    """A money rule's pattern and terms: `sign` then an amount of `shape` ("plain", "grouped" or
    "grouped point"; "plain scale" and "grouped scale" with a magnitude after the amount, read
    before the currency: $2.5万 二点五万美元), read with `word` after it. `groups_before` counts
    the groups of the sign."""
    n = groups_before + 1
    if shape == "plain":
        return sign + DEC, f"Num2Dec2(${n})+{word}"
    if shape == "plain scale":
        return sign + DEC + SCALE, f"Num2Dec2(${n})+${n + 2}:map:scale+{word}"
    if shape == "grouped":
        return sign + GROUPED + GROUPED_END, f"Num2Int2(${n})+{word}"
    if shape == "grouped scale":
        return sign + GROUPED + SCALE, f"Num2Int2(${n})+${n + 1}:map:scale+{word}"
    return sign + GROUPED + "\\.([0-9]+)", f"Num2Int2(${n})+点+Num2Str(${n + 1})+{word}"


def dollar_money(shape, word=DOLLAR):
    return money("\\$", word, shape)


def mapped_money(shape):
    return money("&&map:currency&&", "$1:map:currency", shape, groups_before=1)


def hong_kong_money(shape):
    return money("(?<![A-Za-z])HK\\$", HONG_KONG_DOLLAR, shape)


def year_order():
    """A lookahead that holds where the first of two numbers of four digits, \\D+ between them, is
    not after the second: a place where the first has the smaller digit after the same ones, or
    the two are equal."""
    places = []
    for d in range(9):
        larger = "[89]" if d == 7 else f"[{d + 1}-9]" if d < 8 else "[9]"
        places.append(f"{d}(?=[0-9]*\\D+\\1{larger})")
    return "(?=([0-9]*?)(?:" + "|".join(places) + "|([0-9]{4})\\D+\\2(?![0-9])))"


def general():
    r = Section("general")
    r.comment("Dates")
    r.add(1, "([0-9]{4})年([0-9]{1,2})月([0-9]{1,2})(日|号)",
          "NumNick($1)+年+Num2Int($2)+月+Num2Int($3)+$4")
    r.add(2, "(?<![0-9])([0-9]{4})[-/.](1[0-2]|0?[1-9])[-/.](3[01]|[12][0-9]|0?[1-9])(?![0-9])",
          "NumNick($1)+年+Num2Int($2)+月+Num2Int($3)+日")
    r.add(3, "([0-9]{4})年([0-9]{1,2})月", "NumNick($1)+年+Num2Int($2)+月")
    r.add(4, "([0-9]{4})年", "NumNick($1)+年")
    r.add(5, "(?<![0-9])([0-9]{1,2})月([0-9]{1,2})(日|号)", "Num2Int($1)+月+Num2Int($2)+$3")
    r.add(6, f"(?<![0-9])([0-9]{{4}})(?:{RANGE}|至|到)([0-9]{{4}})年",
          "NumNick($1)+到+NumNick($3)+年")
    r.comment("A month or a day with a leading zero, alone (02月 二月)")
    r.add(8, "(?<![0-9.:])(0[1-9])(月|日|号)", "Num2Int($1)+$2")
    r.comment("""\
Two years from 1000 to 2099 joined by a range mark, the first not after the second, are a span
of years, read digit by digit as before 年; as two round hundreds, or with an amount's word after
them, they are a range of amounts (期间, 间 and 届 follow years). The lookahead before the years
compares them: a place where the first has the smaller digit after the same ones, or two equal
(\\D+ steps over the range mark that the rule reads after it), once a quick look has found two
groups of four digits.""")
    year = "(1[0-9]{3}|20[0-9]{2})"
    not_years = "|".join(YEAR_SPAN_WORDS)
    r.add(7, f"(?<![0-9A-Za-z.,$~-]|{WIDE_MARKS})(?<!第)(?=[0-9]{{4}}\\D+[0-9]{{4}})"
          f"(?![0-9]{{2}}00\\D+[0-9]{{2}}00){year_order()}{year}{RANGE}{year}"
          f"(?![0-9]|[.,~-][0-9]|{WIDE_RANGE_MARK}[0-9]|{COLON}[0-9]|%|％|(?!{not_years})"
          f"(?:&&set:classifier&&|&&set:amount&&)|&&map:unit&&)",
          "NumNick($3)+到+NumNick($5)")
    r.comment("Times of day, with an ASCII or a full-width colon; a full hour is read without its "
              "minutes")
    r.add(10, f"(?<![0-9])([01]?[0-9]|2[0-3]){COLON}([0-5][0-9]){COLON}([0-5][0-9])(?![0-9])",
          "Num2Int2($1)+点+Num2IntStr($2)+分+Num2IntStr($3)+秒")
    r.add(11, f"(?<![0-9])([01]?[0-9]|2[0-4]){COLON}00(?![0-9])", "Num2Int2($1)+点")
    r.add(12, f"(?<![0-9])([01]?[0-9]|2[0-3]){COLON}([0-5][0-9])(?![0-9])",
          "Num2Int2($1)+点+Num2IntStr($2)+分")
    r.comment("Scores: two numbers about a colon that are no time of day, read with 比")
    r.add(13, f"(?<![0-9:.])(?<!：){INT}{COLON}{INT}(?![0-9:]|：|\\.[0-9])",
          "Num2Int($1)+比+Num2Int($2)")
    r.comment("""\
Telephone numbers with a country code: "+" read 加, then the code and the number, with a pause
where the number is parted by a hyphen or a blank (map:gap; an area code goes without its 0)""")
    r.add(14, f"(?<![0-9A-Za-z+])\\+([0-9]{{1,3}}){GAP}([0-9]{{1,4}}){KEPT_GAP}([0-9]{{2,4}})"
          f"{KEPT_GAP}([0-9]{{4}}){TELEPHONE_END}",
          "加+Num2Str1($1)+，+Num2Str1($2)+$3:map:gap+Num2Str1($4)+$5:map:gap+Num2Str1($6)")
    r.comment("""\
Codes, digit by digit with the telephone "one": a postal code after its word, a flight or a train
after a word of travel or before a word of the journey, a bus route of three or four digits""")
    r.add(15, f"{trie_pattern(POSTAL_WORDS)}{LINK}\\K([0-9]{{6}})(?![0-9])", "Num2Str1($1)")
    codes = [("([A-Z]{1,2})([0-9]{1,4})", ["$1", "Num2Str1($2)"]),
             ("([0-9])([A-Z])([0-9]{1,4})", ["Num2Str1($1)", "$2", "Num2Str1($3)"])]
    code_end = "(?![0-9A-Za-z]|[.,][0-9])"
    r.add(16, *merge(codes, prefix=f"{trie_pattern(TRAVEL_WORDS)} ?\\K(?<![A-Za-z0-9])",
                     suffix=code_end))
    r.add(17, *merge(codes, prefix="(?<![A-Za-z0-9])",
                     suffix=f"(?={trie_pattern(JOURNEY_WORDS)})"))
    r.add(18, f"(?<![0-9A-Za-z.,])([0-9]{{3,4}})(?={trie_pattern(ROUTE_WORDS)})"
          f"(?!{'|'.join(NOT_ROUTE_WORDS)})", "Num2Str1($1)")
    r.comment("""\
Money: the amount is one number, its thousands grouped by commas (only in real groups of three:
$2,34 is two numbers) or not; the Hong Kong dollar before the others""")
    r.add(20, *mapped_money("plain"))
    r.add(DOLLAR_RULES["general"]["plain"], *dollar_money("plain"))
    r.add(22, *mapped_money("grouped"))
    r.add(23, *mapped_money("grouped point"))
    r.add(DOLLAR_RULES["general"]["grouped"], *dollar_money("grouped"))
    r.add(DOLLAR_RULES["general"]["grouped point"], *dollar_money("grouped point"))
    r.add(26, *hong_kong_money("plain"))
    r.add(27, *hong_kong_money("grouped"))
    r.add(28, *hong_kong_money("grouped point"))
    r.comment("A magnitude after the amount is read before the currency ($2.5万 二点五万美元)")
    r.add(90, *mapped_money("plain scale"))
    r.add(DOLLAR_RULES["general"]["plain scale"], *dollar_money("plain scale"))
    r.add(92, *hong_kong_money("plain scale"))
    r.add(93, *mapped_money("grouped scale"))
    r.add(DOLLAR_RULES["general"]["grouped scale"], *dollar_money("grouped scale"))
    r.add(95, *hong_kong_money("grouped scale"))
    r.comment("Percentages, temperatures and measures")
    r.add(30, f"{DEC}(%|％)", "百分之+Num2Dec($1)")
    r.add(31, f"-{DEC}(℃|°C)", "零下+Num2Dec($1)+摄氏度")
    r.add(32, f"{DEC}(℃|°C)", "Num2Dec($1)+摄氏度")
    r.add(33, f"{DEC} ?&&map:unit&&(?![A-Za-z])", "Num2Dec2($1)+$3:map:unit")
    r.add(29, f"{DEC}&&map:per&&", "$3:map:per+Num2Dec($1)")
    r.comment("Ranges of percentages and temperatures: each bound read as such")
    r.add(34, f"{DEC}{PERCENT}?{RANGE}{DEC}{PERCENT}", "百分之+Num2Dec($1)+到+百分之+Num2Dec($4)")
    r.add(35, f"{DEC}{CELSIUS}?{RANGE}{DEC}{CELSIUS}", "Num2Dec($1)+到+Num2Dec($4)+摄氏度")
    r.add(36, f"(?<![0-9A-Za-z])-{DEC}{CELSIUS}?{RANGE}{DEC}{CELSIUS}",
          "零下+Num2Dec($1)+摄氏度+到+Num2Dec($4)+摄氏度")
    r.add(37, f"(?<![0-9A-Za-z])-{DEC}{CELSIUS}?{RANGE}-{DEC}{CELSIUS}",
          "零下+Num2Dec($1)+到+零下+Num2Dec($4)+摄氏度")
    r.comment("""\
Telephone numbers: mobile and landline, digit by digit with the telephone "one", with a pause
where they are parted by a hyphen or a blank; a landline's area code keeps its 0, before a hyphen
or a blank or in brackets""")
    r.add(38, f"{TELEPHONE_BEFORE}(1[3-9][0-9]){GAP}([0-9]{{4}}){GAP}([0-9]{{4}}){TELEPHONE_END}",
          "Num2Str1($1)+，+Num2Str1($2)+，+Num2Str1($3)")
    r.add(39, f"{TELEPHONE_BEFORE}(0[0-9]{{2,3}}){GAP}([0-9]{{3,4}}){KEPT_GAP}([0-9]{{4}})"
          f"{TELEPHONE_END}", "Num2Str1($1)+，+Num2Str1($2)+$3:map:gap+Num2Str1($4)")
    r.add(40, f"(?<![0-9])(1[3-9][0-9]{{9}})(?![0-9]|{AMOUNT_AFTER})", "Num2Str1($1)")
    r.add(41, "(?<![0-9])(0[0-9]{2,3})-([0-9]{7,8})(?![0-9])", "Num2Str1($1)+，+Num2Str1($2)")
    r.comment("""\
Two groups of four digits joined by a hyphen are a local number, unless an amount's word follows
them (a measure word, a unit, a magnitude, 年, a percent sign), they come after 第, or they are
two round hundreds: those read as a range (and a span of years reads as such, above)""")
    r.add(43, f"{TELEPHONE_BEFORE}(?<!第)(?![0-9]{{2}}00-[0-9]{{2}}00)([0-9]{{4}})-([0-9]{{4}})"
          f"(?![0-9]|[.,-][0-9]|{AMOUNT_AFTER})", "Num2Str1($1)+，+Num2Str1($2)")
    r.comment("A landline with its area code in brackets, read as above")
    r.add(44, f"(?:\\(|（)(0[0-9]{{2,3}})(?:\\)|）) ?([0-9]{{3,4}}){KEPT_GAP}([0-9]{{4}})"
          f"{TELEPHONE_END}", "Num2Str1($1)+，+Num2Str1($2)+$3:map:gap+Num2Str1($4)")
    r.comment("""\
Web and e-mail addresses stay as written, for the Latin reader, which says their dots; the
digits of an e-mail name without letters are read one by one""")
    domain = "(?:[A-Za-z0-9-]+\\.)+[A-Za-z]{2,}"
    r.add(45, f"(?<![A-Za-z0-9._%+@/-])((?:https?://)?{domain}(?::[0-9]+)?"
          "(?:/[A-Za-z0-9._~%/?#=&-]*)?)", "$1")
    r.add(46, f"(?<![A-Za-z0-9._%+@-])([A-Za-z0-9._%-]*[A-Za-z][A-Za-z0-9._%-]*@{domain})", "$1")
    r.add(47, f"(?<![A-Za-z0-9._%+@-]){INT}(?=@{domain})", "NumNick($1)")
    r.comment("""\
An IP address, four numbers to 255 joined by points, digit by digit with 点 between them (no
version: nothing of a version's word or a "v" beside it)""")
    octet = "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])"
    not_version = "".join(f"(?<!{w})" for w in VERSION_WORDS + ["v", "V"])
    r.add(48, f"(?<![0-9.]){not_version}" + "\\.".join([octet] * 4)
          + f"(?![0-9]|\\.[0-9]|{'|'.join(VERSION_WORDS)})",
          "+点+".join(f"NumNick(${i})" for i in range(1, 5)))
    r.comment('Arithmetic: equations, and sums or products without "="; fractions')
    number = "[0-9]+(\\.[0-9]+)?"
    r.add(50, f"({number}( ?(\\+|-|×|÷) ?{number})* ?= ?{number})", "Str2Exp($1)")
    r.add(51, f"({number}( ?(\\+|×|÷) ?{number})+)", "Str2Exp($1)")
    r.add(52, "(?<![0-9/])([0-9]+)/([0-9]+)(?![0-9/])", "Num2Int($2)+分之+Num2Int($1)")
    r.add(53, "(?<![0-9A-Za-z/])-([0-9]+)/([0-9]+)(?![0-9/])", "负+Num2Int($2)+分之+Num2Int($1)")
    r.comment("""\
Ranges: two numbers about a range mark (set:rangemark), read with 到 (two numbers about a
hyphen that a date, a telephone number or a sum reads otherwise are read so, by the rules above;
numbers in a chain of range marks are no range);
a range mark after a number and its word (set:unitword: 3天—5天, 1998年-2002年) is read 到 and
the numbers about it as without it (the lookahead only spares the words' search where no range
mark follows closely)""")
    not_in_chain = f"(?<![0-9A-Za-z.~-]|{WIDE_MARKS})"
    r.add(55, f"{not_in_chain}(?<!第){DEC}{RANGE}{DEC}(?=&&set:classifier&&)",
          "Num2Dec2($1)+到+Num2Dec2($4)")
    r.add(56, f"{not_in_chain}{DEC}{RANGE}{DEC}(?![0-9:]|：|\\.[0-9]|{ANY_RANGE_MARK}[0-9])",
          "Num2Dec($1)+到+Num2Dec($4)")
    r.add(57, f"(?<=[0-9]){RANGE}(?=(?:[01]?[0-9]|2[0-3]){COLON}[0-5][0-9](?![0-9]))", "到")
    r.add(58, f"[0-9](?=\\D{{1,6}}?{RANGE})&&set:unitword&&\\K{RANGE}(?=[0-9])", "到")
    r.comment("""\
Plain numbers: negative (a hyphen after a number and its word is the range mark of general58:
the search skips it), counted (an ordinal after 第 is no count), with thousands separators,
decimal, whole (digit by digit when they begin with 0)""")
    r.add(60, f"(?<![0-9A-Za-z])-{DEC}|[0-9](?=\\D{{1,6}}?-)&&set:unitword&&-(*SKIP)(*FAIL)",
          "负+Num2Dec($1)")
    r.add(61, f"(?<!第){INT}(?=&&set:classifier&&)", "Num2Int2($1)")
    r.add(62, "(?<![0-9,.])([0-9]{1,3}(,[0-9]{3})+)\\.([0-9]+)", "Num2Int2($1)+点+Num2Str($3)")
    r.add(63, "(?<![0-9,.])([0-9]{1,3}(,[0-9]{3})+)(?![0-9]|\\.[0-9])", "Num2Int2($1)")
    r.add(64, "([0-9]+\\.[0-9]+)", "Num2Dec($1)")
    r.add(65, INT, "Num2IntStr($1)")
    r.comment("Versions: three or four numbers joined by points, each read whole, with 点 between "
              "them")
    for number, parts in ((70, 3), (71, 4)):
        r.add(number, "(?<![0-9.])" + "\\.".join([INT] * parts) + "(?![0-9]|\\.[0-9])",
              "+点+".join(f"Num2IntStr(${i})" for i in range(1, parts + 1)))
    r.comment("and five or more, each part as the rules above read it")
    r.add(72, "(?<![0-9.])([0-9]+(?:\\.[0-9]+){4,})(?![0-9]|\\.[0-9])", "Num2Parts($1)")
    r.comment("Roman numerals written as one character: 第Ⅳ章 第四章")
    r.add(73, "&&map:roman&&", "$1:map:roman")
    return r


def currency():
    """The say-as class "currency": the money of [general]; an amount without a sign is in yuan."""
    r = Section("currency", key="rule")
    r.comment("As the money of [general]; an amount without a sign is in yuan")
    r.add(1, *mapped_money("plain"))
    r.add(DOLLAR_RULES["currency"]["plain"], *dollar_money("plain"))
    r.add(3, f"{DEC}(?![0-9.]|{YUAN_WORDS})", "Num2Dec2($1)+元")
    r.add(4, f"{DEC}({YUAN_WORDS})", "Num2Dec2($1)+$3")
    r.add(5, *mapped_money("grouped"))
    r.add(6, *mapped_money("grouped point"))
    r.add(DOLLAR_RULES["currency"]["grouped"], *dollar_money("grouped"))
    r.add(DOLLAR_RULES["currency"]["grouped point"], *dollar_money("grouped point"))
    r.add(9, *hong_kong_money("plain"))
    r.add(10, *hong_kong_money("grouped"))
    r.add(11, *hong_kong_money("grouped point"))
    grouped = "(?<![0-9,.])([0-9]{1,3}(?:,[0-9]{3})+)"
    r.add(12, f"{grouped}(?![0-9]|,[0-9]|\\.[0-9]|{YUAN_WORDS})", "Num2Int2($1)+元")
    r.add(13, f"{grouped}\\.([0-9]+)(?![0-9.]|{YUAN_WORDS})", "Num2Int2($1)+点+Num2Str($2)+元")
    r.add(14, f"{grouped}({YUAN_WORDS})", "Num2Int2($1)+$2")
    r.add(15, f"{grouped}\\.([0-9]+)({YUAN_WORDS})", "Num2Int2($1)+点+Num2Str($2)+$3")
    r.add(16, *mapped_money("plain scale"))
    r.add(DOLLAR_RULES["currency"]["plain scale"], *dollar_money("plain scale"))
    r.add(18, *hong_kong_money("plain scale"))
    r.add(19, *mapped_money("grouped scale"))
    r.add(DOLLAR_RULES["currency"]["grouped scale"], *dollar_money("grouped scale"))
    r.add(21, *hong_kong_money("grouped scale"))
    return r


def say_as_class(title, rules, comment=None):
    """The section of a say-as class: its rules numbered from 1."""
    s = Section(title, key="rule")
    if comment:
        s.comment(comment)
    for i, (pattern, terms) in enumerate(rules, 1):
        s.add(i, pattern, terms)
    return s


def say_as():
    """The sections of the say-as classes but currency, in the order they stand: those before
    [currency] and those after it."""
    month, day = "(1[0-2]|0?[1-9])", "(3[01]|[12][0-9]|0?[1-9])"
    before = [
        say_as_class("telephone", [(INT, "Num2Str1($1)"), ("-", "，"), ("\\+", "加")]),
        say_as_class("cardinal", [(DEC, "Num2Dec($1)"),
                                  ("([0-9]{1,3}(,[0-9]{3})+)", "Num2Int2($1)"),
                                  (f"-{DEC}", "负+Num2Dec($1)")]),
        say_as_class("digits", [(INT, "NumNick($1)")]),
        say_as_class("chartable", [("([!-~]+)", "Str2Str($1)")],
                     comment='Say-as "characters", "id" and "punctuation"'),
        say_as_class("date", [
            (f"([0-9]{{4}})[-/.]{month}[-/.]{day}",
             "NumNick($1)+年+Num2Int($2)+月+Num2Int($3)+日"),
            (f"([0-9]{{4}})[-/.]{month}", "NumNick($1)+年+Num2Int($2)+月"),
            (f"{month}[-/.]{day}", "Num2Int($1)+月+Num2Int($2)+日"),
        ]),
        say_as_class("time", [
            ("([0-9]{1,2}):([0-9]{2}):([0-9]{2})",
             "Num2Int2($1)+点+Num2IntStr($2)+分+Num2IntStr($3)+秒"),
            ("([0-9]{1,2}):00", "Num2Int2($1)+点"),
            ("([0-9]{1,2}):([0-9]{2})", "Num2Int2($1)+点+Num2IntStr($2)+分"),
        ]),
    ]
    after = [
        say_as_class("measure", [(f"{DEC} ?&&map:unit&&", "Num2Dec2($1)+$3:map:unit")]),
        say_as_class("address", [("([0-9]+)(室|房)", "Num2Str1($1)+$2"),
                                 ("([0-9]+)(号楼|号院|号|栋|幢|单元|层|楼|弄|巷)", "Num2Int($1)+$2")]),
        say_as_class("nick", [(INT, "Num2Str1($1)")]),
    ]
    return before, after


def text():
    maps = Section("map")
    maps.names(["unit", "currency", "expressionmap", "gap", "scale", "per", "roman"])
    sets = Section("set")
    sets.names(["classifier", "amount"])
    sets.comment("""\
The marks that join the two numbers of a range: hyphen, tilde, wave dash and em dash (the
full-width tilde, the en dash and the full-width hyphen come to the rules as a tilde and hyphens:
the character pass makes them ASCII); and the words after a number that a range mark may follow
(a date's 月, 日 and 号, a measure word, an amount's word, a unit; none longer than six bytes)""")
    sets.names(["rangemark", "unitword"])
    before, after = say_as()
    sections = [zh_num(), maps, sets, general()] + before + [currency()] + after
    return source(HEADER, sections, [
        ("map", "unit", [f"{key}|||{word}" for key, word in UNITS]),
        ("map", "currency", [f"{sign}|||{CURRENCY_WORDS[code]}" for sign, code in SIGNS]),
        ("map", "expressionmap", [f"{key}|||{word}" for key, word in OPERATORS]),
        ("map", "gap", [f"{key}|||{word}" for key, word in TELEPHONE_GAPS]),
        ("map", "scale", [f"{key}|||{word}" for key, word in SCALES]),
        ("map", "per", [f"{key}|||{word}" for key, word in PER_SIGNS]),
        ("map", "roman", [f"{c}|||{word}" for letters in (ROMAN_CAPITALS, ROMAN_SMALL)
                          for c, word in zip(letters, ROMAN)]),
        ("set", "classifier", CLASSIFIERS),
        ("set", "amount", AMOUNT_WORDS),
        ("set", "rangemark", RANGE_MARKS),
        ("set", "unitword", UNIT_WORDS),
    ])
