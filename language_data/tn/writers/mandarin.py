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

UNITS = [("km/h", "公里每小时"), ("m/s", "米每秒"), ("km", "公里"), ("kg", "公斤"), ("cm", "厘米"),
         ("mm", "毫米"), ("ml", "毫升"), ("mg", "毫克"), ("m", "米"), ("g", "克"), ("L", "升"),
         ("kWh", "千瓦时"), ("kW", "千瓦"), ("Wh", "瓦时"), ("W", "瓦"), ("mAh", "毫安时"),
         ("μm", "微米"), ("μg", "微克"), ("μL", "微升"), ("m²", "平方米"), ("㎡", "平方米"),
         ("㎞", "公里"), ("㎏", "公斤"), ("㎝", "厘米"), ("㎜", "毫米"), ("°", "度")]
# What an amount of money is counted by after a slash (10元/股 十元每股, 5元/㎡ 五元每平方米).
PER_WORDS = [("股", "股"), ("斤", "斤"), ("公斤", "公斤"), ("千克", "千克"), ("克", "克"),
             ("吨", "吨"), ("噸", "噸"), ("月", "月"), ("年", "年"), ("天", "天"), ("日", "日"),
             ("周", "周"), ("人", "人"), ("次", "次"), ("件", "件"), ("个", "个"), ("個", "個"),
             ("张", "张"), ("張", "張"), ("份", "份"), ("台", "台"), ("瓶", "瓶"), ("盒", "盒"),
             ("箱", "箱"), ("小时", "小时"), ("小時", "小時"), ("晚", "晚"), ("平米", "平米"),
             ("平方米", "平方米"), ("平", "平"), ("㎡", "平方米"), ("m²", "平方米"), ("米", "米"),
             ("公里", "公里"), ("度", "度"), ("kg", "公斤"), ("g", "克"), ("km", "公里"),
             ("m", "米")]
# The money words before such a slash.
PER_MONEY = ["元", "块", "塊", "美元", "港元", "欧元", "歐元", "英镑", "英鎊", "日元", "蚊"]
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

# The words after a count of 2 that read it 两 (2杯 两杯, 2万元 两万元, 2年保修 两年保修), as the
# measure words do: every amount's word but those after which 2 is an ordinal or reads 二 (2期,
# 2世纪, 2层, 2度 二度) and the tens (2年级 is a grade: see the rule).
NOT_PAIR_WORDS = ["十", "世纪", "世紀", "期", "层", "層", "度"]
PAIR_WORDS = [w for w in AMOUNT_WORDS if w not in NOT_PAIR_WORDS]

# Numbers read digit by digit with the telephone "one" after a word that names them: a hotline,
# a service or telephone number, a number of an order, a parcel, a room, an account, a card, a
# code (热线：12345, 拨打95588, 房间号是1208, 快递单号SF1234567890: the letters stay for the
# Latin reader). Three digits or more, a colon, 是 or 为 between them or not; an amount's word
# after the number makes it an amount.
CODE_WORDS = ["热线", "熱線", "电话", "電話", "客服", "拨打", "撥打", "致电", "致電", "来电", "來電",
              "号码", "號碼", "单号", "單號", "编号", "編號", "工号", "工號", "学号", "學號", "账号",
              "帳號", "賬號", "卡号", "卡號", "房号", "房號", "房间", "房間", "房间号", "房間號", "门牌",
              "門牌", "门牌号", "門牌號", "验证码",
              "驗證碼", "密码", "密碼", "尾号", "尾號", "分机", "分機", "传真", "傳真", "订单", "訂單",
              "快递", "快遞", "邮箱", "郵箱"]
# The words after a number of three digits or more that make it a room (305室, 1208房), but for
# those of a house, its price or rent (300房价).
ROOM_WORDS = ["室", "房"]
NOT_ROOM_AFTER = ["子", "屋", "价", "價", "租", "东", "東", "贷", "貸", "产", "產", "源", "型", "车",
                  "車", "地", "主"]
# Letters before a number that make it an amount, not a code or a model's name (RMB500, No123).
NOT_CODE_LETTERS = ["RMB", "CNY", "USD", "HKD", "EUR", "GBP", "JPY", "US", "HK", "NT", "No", "NO",
                    "no"]
# Chat numbers. A thousand written k and ten thousand w (3k 三千, 5w 五万, 2.5w 两万五), but for
# the resolutions and gold (4K电视, 18K金: the letter stays); a plus after a number, "and more"
# (10+人 十多人, 15+年 十五年以上, 50%+ 百分之五十以上); runs of sixes and 233... read digit by
# digit as chat means them (666, 233333), but after a word that makes them a quantity.
NOT_CHAT_K_AFTER = ["金", "黄金", "黃金", "白金", "玫瑰金", "屏", "电视", "電視", "视频", "視頻",
                    "分辨", "高清", "显示", "顯示", "画质", "畫質", "超清", "蓝光", "藍光", "投影",
                    "跑", "赛", "賽", "马拉松", "馬拉松"]
# ... or of a run (跑了5k: five kilometres).
NOT_CHAT_K_BEFORE = ["跑", "跑了", "跑步", "跑完"]
# What follows such a run: the end of a clause, or a particle (太666了, 233333哈哈; 666分 is a
# score).
CHAT_AFTER = ["，", "。", "！", "？", "、", "；", "～", "…", "啊", "呀", "啦", "哈", "了", "吧", "呢",
              "哦", "喔"]
QUANTITY_BEFORE = ["第", "是", "为", "為", "共", "有", "约", "約", "等于", "等於", "达", "達", "到",
                   "至", "剩", "余", "餘"]

# Chat abbreviations written with the initials of their syllables' pinyin, which a reader spells
# letter by letter (yyds 永远的神, awsl 啊我死了, xswl 笑死我了): written in capitals, which the
# Latin reader spells.
CHAT_INITIALS = ["yyds", "awsl", "xswl", "nsdd", "zqsg", "dbq", "bhys", "xjj", "xgg", "xdm", "jms",
                 "plmm", "yygq", "srds", "ssfd", "yysy", "kdl", "pyq", "gkd", "bdjw", "tql",
                 "dddd", "zfb", "szd", "nbcs"]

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
    r.comment("the two of a count before an amount's word (2杯 两杯; 2年级 is a grade)")
    r.add(59, "(?<![0-9.,])(?<!第)(2)(?=&&set:pair&&)(?!年级|年級)", "Num2Int2($1)")
    r.comment("and any other whole number: the last rule of a number, which the rules of codes "
              "and chat numbers below go before")
    r.add(199, INT, "Num2IntStr($1)")
    r.comment("Versions: three or four numbers joined by points, each read whole, with 点 between "
              "them")
    for number, parts in ((70, 3), (71, 4)):
        r.add(number, "(?<![0-9.])" + "\\.".join([INT] * parts) + "(?![0-9]|\\.[0-9])",
              "+点+".join(f"Num2IntStr(${i})" for i in range(1, parts + 1)))
    r.comment("and five or more, each part as the rules above read it")
    r.add(72, "(?<![0-9.])([0-9]+(?:\\.[0-9]+){4,})(?![0-9]|\\.[0-9])", "Num2Parts($1)")
    r.comment("Roman numerals written as one character: 第Ⅳ章 第四章")
    r.add(73, "&&map:roman&&", "$1:map:roman")
    r.comment("Chat abbreviations of pinyin initials, spelled: yyds YYDS")
    r.add(79, "(?<![A-Za-z])&&map:chatinitials&&(?![A-Za-z])", "$1:map:chatinitials")
    code_rules(r)
    chat_number_rules(r)
    unit_rules(r)
    return r


def code_rules(r):
    """Numbers read digit by digit with the telephone "one": after a word that names them, a
    national service number, a 400 or 800 number, a room, a code of letters and digits."""
    r.comment("""Codes, digit by digit with the telephone "one": a number of three digits or more after a word
that names it (a hotline, a telephone, an order, a room, an account: 热线：12345) but before an
amount's word; a service number of five digits from 95 or 96 (95588); a 400 or 800 number in
three groups; a room's number of three digits or more before 室 or 房 (305室); the digits after
letters, three or more and not a round number (SF1234567890, RTX4090; Top100 and RMB500 are
amounts, Mate60 and A17 numbers)""")
    not_amount = f"(?![0-9]|[.,-][0-9]| [0-9]|{AMOUNT_AFTER}|多|余)"
    r.add(74, f"{trie_pattern(CODE_WORDS)}{LINK}\\K([0-9]{{3,}}){not_amount}", "Num2Str1($1)")
    r.add(75, f"{TELEPHONE_BEFORE}(9[56][0-9]{{3}}){not_amount}", "Num2Str1($1)")
    r.add(76, f"{TELEPHONE_BEFORE}([48]00){GAP}?([0-9]{{3}}){GAP}?([0-9]{{4}}){not_amount}",
          "Num2Str1($1)+，+Num2Str1($2)+，+Num2Str1($3)")
    r.add(77, f"(?<![0-9A-Za-z.,])([0-9]{{3,}})(?={'|'.join(ROOM_WORDS)})"
          f"(?!{trie_pattern(ROOM_WORDS)}{trie_pattern(NOT_ROOM_AFTER)})", "Num2Str1($1)")
    r.add(78, f"(?<![A-Za-z0-9._%+@/-])(?!{trie_pattern(NOT_CODE_LETTERS)}[0-9])([A-Za-z]+)"
          "(?![1-9]0+(?![0-9]))([0-9]{3,})(?![0-9]|[.,][0-9])", "$1+Num2Str1($2)")


def chat_number_rules(r):
    """k and w after a number, a plus after one, and the runs of digits that chat writes."""
    r.comment("""Chat numbers: k a thousand and w ten thousand after a number (3k 三千, 15k 一万五千, 2.5k 两千五,
5w 五万, 2.5w 两万五, 1.25w 一点二五万), W before money (2W元); not the k of a resolution, of
gold or of a run (4K电视, 18K金, 跑了5k)""")
    k = f"(?:k|K)(?![A-Za-z0-9]|{trie_pattern(NOT_CHAT_K_AFTER)})"
    lone = "(?<![0-9A-Za-z.,])"
    lone_k = lone + "".join(f"(?<!{word})" for word in NOT_CHAT_K_BEFORE)
    r.add(80, f"{lone_k}([1-9]){k}", "Num2Int2($1)+千")
    r.add(81, f"{lone_k}([1-9])\\.([1-9]){k}", "Num2Int2($1)+千+NumNick($2)")
    r.add(82, f"{lone_k}([1-9]|[1-9][0-9])0{k}", "Num2Int2($1)+万")
    r.add(83, f"{lone_k}([1-9]|[1-9][0-9])([1-9]){k}", "Num2Int2($1)+万+Num2Int2($2)+千")
    w = "w(?![A-Za-z0-9])"
    r.add(84, f"{lone}([0-9]{{1,4}}){w}", "Num2Int2($1)+万")
    r.add(85, f"{lone}([1-9][0-9]{{0,3}})\\.([1-9]){w}", "Num2Int2($1)+万+NumNick($2)")
    r.add(86, f"{lone}([0-9]+\\.[0-9]{{2,}}){w}", "Num2Dec($1)+万")
    r.add(87, f"{lone}([0-9]{{1,4}})W(元|块|塊)", "Num2Int2($1)+万+$2")
    r.comment("""A plus after a number: a round one and more (10+人 十多人, 100+ 一百多, 10w+ 十万多), any other
one or more (5+年 五年以上, 15+ 十五以上), a percentage or more (50%+ 百分之五十以上)""")
    plus = "(?<![0-9A-Za-z.,+])"
    r.add(88, f"{plus}([1-9][0-9]*0)\\+(?![0-9+])", "Num2Int($1)+多")
    r.add(89, f"{plus}([0-9]{{1,4}})(?:w|W|万|萬)\\+(?![0-9+])", "Num2Int2($1)+万+多")
    r.add(96, f"{plus}([1-9])(?:k|K)\\+(?![0-9+])", "Num2Int2($1)+千+多")
    r.add(97, f"{plus}(?![1-9][0-9]*0\\+)([0-9]+)\\+(&&set:classifier&&|&&set:amount&&)",
          "Num2Int2($1)+$2+以上")
    r.add(98, f"{plus}(?![1-9][0-9]*0\\+)([0-9]+)\\+(?![0-9+])", "Num2Int($1)+以上")
    r.add(100, f"{DEC}{PERCENT}\\+(?![0-9+])", "百分之+Num2Dec($1)+以上")
    r.comment("Runs of sixes and 233... as chat writes them, digit by digit (666, 233333), where "
              "they stand alone before a clause's end or a particle, but after a word that makes "
              "them a quantity (是666)")
    r.add(101, f"(?<![0-9A-Za-z.,$:/+-])(?<!{'|'.join(QUANTITY_BEFORE)})(6{{3,}}|23{{2,}})"
          f"(?=$|[ !,.?~]|{trie_pattern(CHAT_AFTER)})", "NumNick($1)")


def unit_rules(r):
    """A range with its unit, a multiplication sign beside numbers and units, money per unit."""
    r.comment("""A range before a unit: each bound as a count, the unit after them (50~62km/h 五十到六十二公里每小时,
200-250g 二百到二百五十克)""")
    not_in_chain = f"(?<![0-9A-Za-z.~-]|{WIDE_MARKS})"
    r.add(102, f"{not_in_chain}{DEC}{RANGE}{DEC} ?&&map:unit&&(?![A-Za-z])",
          "Num2Dec2($1)+到+Num2Dec2($4)+$6:map:unit")
    r.comment("""The multiplication sign: after a number with nothing after it, times (提升2× 提升两倍); anywhere
else 乘 (10cm×20cm, ×2)""")
    r.add(103, f"(?<![0-9.]){DEC}×(?![0-9]|\\.[0-9])", "Num2Dec2($1)+倍")
    r.add(104, "×", "乘")
    r.comment("Money per unit after a slash: 10元/股 十元每股")
    r.add(105, f"({'|'.join(PER_MONEY)})/&&map:perunit&&(?![A-Za-z])", "$1+每+$2:map:perunit")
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
    maps.names(["unit", "currency", "expressionmap", "gap", "scale", "per", "roman", "perunit",
                "chatinitials"])
    sets = Section("set")
    sets.names(["classifier", "amount"])
    sets.comment("""\
The marks that join the two numbers of a range: hyphen, tilde, wave dash and em dash (the
full-width tilde, the en dash and the full-width hyphen come to the rules as a tilde and hyphens:
the character pass makes them ASCII); and the words after a number that a range mark may follow
(a date's 月, 日 and 号, a measure word, an amount's word, a unit; none longer than six bytes)""")
    sets.names(["rangemark", "unitword"])
    sets.comment("The words after a count of 2 that read it 两")
    sets.names(["pair"])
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
        ("map", "perunit", [f"{key}|||{word}" for key, word in PER_WORDS]),
        ("map", "chatinitials", [f"{key}|||{key.upper()}" for key in CHAT_INITIALS]),
        ("set", "classifier", CLASSIFIERS),
        ("set", "amount", AMOUNT_WORDS),
        ("set", "rangemark", RANGE_MARKS),
        ("set", "unitword", UNIT_WORDS),
        ("set", "pair", PAIR_WORDS),
    ])
