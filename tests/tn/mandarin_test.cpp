// The Mandarin rules of language_data/tn/mandarin.tnrules from end to end: written into a TN
// block by the fixture writer, loaded, copied for a task as the engine does, and run over
// segments by DoTn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/constants.h"
#include "tn_util.h"

namespace {

class MandarinTest : public testing::Test {
  protected:
    void SetUp() override {
        FilePtr file = FileWith(FixtureBlock("mandarin"));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(record_.LoadFromFile(file.get()), 0);
        record_.SetLanguageName("Chinese");
        int32_t status = -1;
        tn_.BuildFromRules(&record_, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "every rule compiles";
    }

    std::string Normalize(const std::string& text, const std::string& say_as) {
        TextSegment segment;
        segment.State.Action = CommonConstants::kActionSpeak;
        segment.State.SayAs.InterpretAs = say_as;
        segment.Text = text;
        int32_t status = -1;
        tn_.DoTn({&segment}, &status);
        EXPECT_EQ(status, 0);
        return segment.Text;
    }

    TN record_;
    TN tn_;
};

TEST_F(MandarinTest, SentencesThroughTheGeneralRules) {
    const std::pair<const char*, const char*> cases[] = {
        {"今天是2024年3月5日，气温-5℃。", "今天是二零二四年三月五日，气温零下五摄氏度。"},
        {"发布于2023-12-01，更新于2024/1/15。",
         "发布于二零二三年十二月一日，更新于二零二四年一月十五日。"},
        {"1999年出生，6月1号过节。", "一九九九年出生，六月一号过节。"},
        {"会议在14:30开始，预计2:00结束，用时1:05:09。",
         "会议在十四点三十分开始，预计两点结束，用时一点零五分零九秒。"},
        {"这件衣服¥199.5，那件$25，还有€2。",
         "这件衣服一百九十九点五元，那件二十五美元，还有两欧元。"},
        {"增长了12.5%，共3,456,789人，人均1,234.56元。",
         "增长了百分之十二点五，共三百四十五万六千七百八十九人，人均一千二百三十四点五六元。"},
        {"请拨打13812345678或010-87654321。",
         "请拨打幺三八幺二三四五六七八或零幺零，八七六五四三二幺。"},
        // Two groups of four digits joined by a hyphen are a local telephone number; with an
        // amount's word after them, after 第, or as two round hundreds, a range; two years, the
        // first not after the second, a span of years read digit by digit.
        {"电话8765-4321，或拨2345-6789转1。",
         "电话八七六五，四三二幺，或拨二三四五，六七八九转一。"},
        {"2350-4780字，6500-8999人，2150-3680万，3450-4560元，8765-4321%。",
         "两千三百五十到四千七百八十字，六千五百到八千九百九十九人，两千一百五十到三千六百八十万，"
         "三千四百五十到四千五百六十元，百分之八千七百六十五到百分之四千三百二十一。"},
        {"月薪3000-5000，2019-2020学年，第3456-7890，2019-2020年。",
         "月薪三千到五千，二零一九到二零二零学年，第三千四百五十六到七千八百九十，"
         "二零一九到二零二零年。"},
        {"鲁迅（1881-1936），1999-2000赛季，2008-2012期间，2018-2020届，1949-1949。",
         "鲁迅（一八八一到一九三六），一九九九到二零零零赛季，二零零八到二零一二期间，"
         "二零一八到二零二零届，一九四九到一九四九。"},
        // Not years: a later year first, two round hundreds, an amount's word after them, 第.
        {"2020-2019，1500-2000，1250-1380人，1234-1567次，1000-2000元，第1990-1995。",
         "二零二零，二零幺九，一千五百到两千，一千二百五十到一千三百八十人，"
         "一千二百三十四到一千五百六十七次，一千到两千元，第一千九百九十到一千九百九十五。"},
        // Landlines with the area code's 0, mobiles and numbers with a country code: digit by
        // digit, in the groups they are written in.
        {"电话010-8765-4321或0755-1234-5678，传真0571-888-6666。",
         "电话零幺零，八七六五，四三二幺或零七五五，幺二三四，五六七八，"
         "传真零五七幺，八八八，六六六六。"},
        {"拨(010) 8765 4321、（021）12345678或010 87654321。",
         "拨零幺零，八七六五，四三二幺、零二幺，幺二三四五六七八或零幺零，八七六五四三二幺。"},
        {"手机138-1234-5678或139 8765 4321。",
         "手机幺三八，幺二三四，五六七八或幺三九，八七六五，四三二幺。"},
        {"致电+86 10 8765 4321、+86-10-87654321、+86 138 1234 5678或+852 23456789。",
         "致电加八六，幺零，八七六五，四三二幺、加八六，幺零，八七六五四三二幺、"
         "加八六，幺三八，幺二三四，五六七八或加八五二，二三四五六七八九。"},
        {"我买了2个苹果和5kg大米，跑了3.5km，时速12km/h。",
         "我买了两个苹果和五公斤大米，跑了三点五公里，时速十二公里每小时。"},
        {"3+4=7，8×9=72，10-2=8，2×3，3/4的人。",
         "三加四等于七，八乘以九等于七十二，十减二等于八，二乘以三，四分之三的人。"},
        {"第1名，编号007，共100000001元，20000人，温度36.6℃。",
         "第一名，编号零零七，共一亿零一元，二万人，温度三十六点六摄氏度。"},
        {"他跑了2点，下降-3.5，iPhone15。", "他跑了两点，下降负三点五，iPhone十五。"},
        // An amount with thousands separators is one number with its currency, as without them.
        {"售价$12,999，折后￥8,888.80，定金€1,000。",
         "售价一万两千九百九十九美元，折后八千八百八十八点八零元，定金一千欧元。"},
        {"押金¥2,000，月租$1,234,567.5。", "押金两千元，月租一百二十三万四千五百六十七点五美元。"},
        {"港币HK$3,500或HK$12.5。", "港币三千五百港元或十二点五港元。"},
        // Groups that are not of three digits part the amount.
        {"$3,45和£1,2345。", "三美元,四十五和一英镑,两千三百四十五。"},
        {"没有数字的句子。", "没有数字的句子。"},
        // Scores: two numbers about a colon that are no time of day, read with 比.
        {"主队以3:2获胜，半场1：0，比分105:98。",
         "主队以三比二获胜，半场一比零，比分一百零五比九十八。"},
        {"会议8：30开始，9:00-11:30结束，10-12:00休息，24:00关门。",
         "会议八点三十分开始，九点到十一点三十分结束，十到十二点休息，二十四点关门。"},
        // Ranges read with 到; before a measure word a lone two is the counting two.
        {"等待5-10分钟，约20~30人，1980-1990年，2-3个。",
         "等待五到十分钟，约二十到三十人，一九八零到一九九零年，两到三个。"},
        {"涨了3%-5%，气温2~8℃，夜里-5~3℃，最低-8~-2℃。",
         "涨了百分之三到百分之五，气温二到八摄氏度，夜里零下五摄氏度到三摄氏度，"
         "最低零下八到零下二摄氏度。"},
        // The em dash, the wave dash and the tilde join a range or a span of years as a hyphen
        // does (a dash makes no telephone number); after a number and its word a range mark is
        // read 到, never a minus, and the numbers about it as without it.
        {"茅盾（1896—1981），2008〜2012期间，1900—2000，2020—2019。",
         "茅盾（一八九六到一九八一），二零零八到二零一二期间，一千九百到两千，"
         "两千零二十到两千零一十九。"},
        {"等候2—4天，约10—15人，第3—5名，涨了2%—4%，气温-2—6℃，3:00—5:00。",
         "等候两到四天，约十到十五人，第三到五名，涨了百分之二到百分之四，"
         "气温零下二摄氏度到六摄氏度，三点到五点。"},
        {"1949年—1976年，6月-8月，3万—5万元，2天~3天，5km-8km。",
         "一九四九年到一九七六年，六月到八月，三万到五万元，两天到三天，五公里到八公里。"},
        {"1月-5℃，人数-3，3点-5点。", "一月零下五摄氏度，人数负三，三点到五点。"},
        // A chain of range marks makes no range, whatever the marks.
        {"编号1—2—3，2001—2002—2003，4~5~6个，7〜8—9。",
         "编号一—二—三，两千零一—两千零二—两千零三，四~五~六个，七〜八—九。"},
        // Hyphens that a chain, a date, a telephone number or a sum reads otherwise.
        {"步骤1-2-3，日期2024-03-15，电话010-12345678，5-3=2。",
         "步骤一-二-三，日期二零二四年三月十五日，电话零幺零，幺二三四五六七八，五减三等于二。"},
        // An ordinal after 第 is no count; traditional measure words count as simplified ones.
        {"第2位选手和第2个问题，2位客人，第2-3名。",
         "第二位选手和第二个问题，两位客人，第二到三名。"},
        {"買了2隻雞和2張票，第2條。", "買了两隻雞和两張票，第二條。"},
        // Versions: each part whole, 点 between them.
        {"版本3.10.2和10.0.19041.1。", "版本三点十点二和十点零点一万九千零四十一点一。"},
        // Addresses stay for the Latin reader; the digits of an e-mail name are read one by one.
        {"访问https://www.example.com/a?b=1或mail.163.com。",
         "访问https://www.example.com/a?b=1或mail.163.com。"},
        {"写信到888@qq.com或bob2@163.com。", "写信到八八八@qq.com或bob2@163.com。"},
        // Codes digit by digit, with the telephone one (一 also heard): yāo líng líng bā qī yāo
        // for the postal code; CA yāo sān yāo sì, jiǔ C bā bā qī yāo, D èr èr líng liù; qī sān
        // yāo lù (七百三十一路 also heard), but a route of two digits is a number: shíwǔ lù.
        {"邮政编码：100871，乘坐CA1314航班或9C8871航班，转乘D2206次列车，坐731路或15路。",
         "邮政编码：幺零零八七幺，乘坐CA幺三幺四航班或九C八八七幺航班，转乘D二二零六次列车，"
         "坐七三幺路或十五路。"},
        // 路人 are passers-by, counted: jìn yìqiān lùrén.
        {"近1000路人围观。", "近一千路人围观。"},
        // An IP address digit by digit with 点 (幺 also heard); numbers after 版本 are a
        // version, each part whole.
        {"网关192.168.0.1，DNS是8.8.4.4，版本1.10.0.2。",
         "网关一九二点一六八点零点一，DNS是八点八点四点四，版本一点十点零点二。"},
        // Versions of five parts and more, each part whole: èr diǎn líng diǎn yī diǎn qī diǎn
        // shí'èr.
        {"升级到2.0.1.7.12。", "升级到二点零点一点七点十二。"},
        // A negative fraction (负八分之三), a thousandth and a ten-thousandth, Roman numerals of
        // one character, a month with its leading zero (七月, never 零七月).
        {"跌了-3/8，含量5‰，误差1.5‱，第Ⅲ卷第ⅱ节，07月开学。",
         "跌了负八分之三，含量千分之五，误差万分之一点五，第三卷第二节，七月开学。"},
        // A magnitude after money is read before the currency: sān diǎn bā yì měiyuán, and so
        // for the other signs and grouped amounts; k is a thousand (五千元).
        {"融资$3.8亿，估值€12万，年薪HK$1,500万，预算¥5k，$2万。",
         "融资三点八亿美元，估值十二万欧元，年薪一千五百万港元，预算五千元，两万美元。"},
        // 零 for every run of empty places but the end of a group: yìqiān yì líng liǎngqiān,
        // sānqiān wàn líng wǔbǎi.
        {"共100000002000元，30000500人。", "共一千亿零两千元，三千万零五百人。"},
        // Eleven digits from 13 before a measure word are a count, not a mobile number.
        {"库存13512345678件。", "库存一百三十五亿一千二百三十四万五千六百七十八件。"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(Normalize(input, ""), expected) << input;
}

// The numbers that everyday writing means otherwise than as an amount, and the signs beside them:
// codes after their words, service numbers, rooms and codes of letters and digits digit by digit
// with 幺; chat's k, w and plus; 两 before an amount's word; a unit after a range; units, the
// multiplication sign and money per unit.
TEST_F(MandarinTest, EverydayNumbersAndSigns) {
    const std::pair<const char*, const char*> cases[] = {
        {"拨打12315投诉，订单号：20240315，验证码是6379，报警拨打110。",
         "拨打幺二三幺五投诉，订单号：二零二四零三幺五，验证码是六三七九，报警拨打幺幺零。"},
        {"客服热线：400-820-8820，请拨95533，共95533人，拨打200次。",
         "客服热线：四零零，八二零，八八二零，请拨九五五三三，共九万五千五百三十三人，拨打二百次。"},
        {"住在1208房，会议在305室，300房价。", "住在幺二零八房，会议在三零五室，三百房价。"},
        {"单号SF1234567890，RTX4090显卡，Mate60和A17，Top100，RMB500。",
         "单号SF幺二三四五六七八九零，RTX四零九零显卡，Mate六十和A十七，Top一百，RMB五百。"},
        {"月薪15k，存款2.5w，奖金3k，预算20k，共1.25w，4K电视，18K金，收到2W元，跑了5k。",
         "月薪一万五千，存款两万五，奖金三千，预算两万，共一点二五万，四K电视，十八K金，收到两万元，"
         "跑了五k。"},
        {"阅读10w+，来了100+人，工作5+年，好评率99%+，15+，年终5w，花了2.5k，粉丝5k+。",
         "阅读十万多，来了一百多人，工作五年以上，好评率百分之九十九以上，十五以上，年终五万，"
         "花了两千五，粉丝五千多。"},
        {"yyds，awsl，xswl，Yyds。", "YYDS，AWSL，XSWL，Yyds。"},
        {"666，哈哈2333，太666了，总分是666，共有666人，考了666分。",
         "六六六，哈哈二三三三，太六六六了，总分是六百六十六，共有六百六十六人，考了六百六十六分。"},
        {"2杯奶茶、2瓶水，走了2小时2公里，2万元，2千元，2年保修；2期，2年级，2层，12杯。",
         "两杯奶茶、两瓶水，走了两小时两公里，两万元，两千元，两年保修；二期，二年级，二层，十二杯。"},
        {"时速50~62km/h，0-100km/h，200-250g。",
         "时速五十到六十二公里每小时，零到一百公里每小时，二百到二百五十克。"},
        {"27W快充，5000mAh，100kWh，65㎡，5μm，30°。",
         "二十七瓦快充，五千毫安时，一百千瓦时，六十五平方米，五微米，三十度。"},
        {"10元/股，8块/斤，10cm×20cm，提升2×。", "十元每股，八块每斤，十厘米乘二十厘米，提升两倍。"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(Normalize(input, ""), expected) << input;
}

// After a number and any word of set:unitword (a unit, an amount's or a measure word, a date's
// 月, 日 or 号), each range mark before the next number is read 到, and a hyphen there is never a
// minus: the rules look only a few bytes ahead for the mark, which every word must fit in.
TEST_F(MandarinTest, ARangeMarkAfterEveryNumberWordReadsTo) {
    const TnSet* unit_words = tn_.FindSet("set:unitword");
    const TnSet* marks = tn_.FindSet("set:rangemark");
    ASSERT_NE(unit_words, nullptr);
    ASSERT_NE(marks, nullptr);
    std::vector<std::string> words;
    for (const std::string& item : unit_words->items) {
        if (item.rfind("&&", 0) != 0) {
            words.push_back(item);
        } else if (const TnSet* set = tn_.FindSet(item.substr(2, item.size() - 4))) {
            words.insert(words.end(), set->items.begin(), set->items.end());
        } else if (const TnMap* map = tn_.FindMap(item.substr(2, item.size() - 4))) {
            for (const auto& entry : map->entries) words.push_back(entry.first);
        }
    }
    EXPECT_GT(words.size(), 100u);
    for (const std::string& word : words) {
        for (const std::string& mark : marks->items) {
            TextSegment segment;
            segment.State.Action = CommonConstants::kActionSpeak;
            segment.Text = "在3" + word + mark + "4" + word + "之间";
            tn_.DoTn({&segment}, nullptr);
            int read_to = 0;
            for (const TnChange& change : segment.TnChanges) {
                read_to += change.OriginText == mark && change.NewText == "到";
            }
            EXPECT_EQ(read_to, 1) << "3" << word << mark << "4" << word << ": " << segment.Text;
        }
    }
}

TEST_F(MandarinTest, SayAsClasses) {
    const struct {
        const char* say_as;
        const char* input;
        const char* expected;
    } cases[] = {
        {"telephone", "010-87654321", "零幺零，八七六五四三二幺"},
        {"telephone", "+8613812345678", "加八六幺三八幺二三四五六七八"},
        {"cardinal", "2", "二"},
        {"cardinal", "-3.5", "负三点五"},
        {"cardinal", "1,234", "一千二百三十四"},
        {"digits", "2024", "二零二四"},
        {"characters", "AB-12", "AB杠一二"},
        {"id", "x_1", "x下划线一"},
        {"date", "2024-03-05", "二零二四年三月五日"},
        {"date", "2024/11", "二零二四年十一月"},
        {"date", "3/5", "三月五日"},
        {"time", "9:05", "九点零五分"},
        {"time", "12:00", "十二点"},
        {"time", "2:00:30", "两点零零分三十秒"},
        {"currency", "¥1200", "一千二百元"},
        {"currency", "12.5", "十二点五元"},
        {"currency", "2块", "两块"},
        {"currency", "2,500", "两千五百元"},
        {"currency", "$1,299.9", "一千二百九十九点九美元"},
        {"currency", "10,000块", "一万块"},
        {"currency", "HK$2,000", "两千港元"},
        {"currency", "$1.2万", "一点二万美元"},
        {"currency", "€3,000万", "三千万欧元"},
        {"measure", "5 kg", "五公斤"},
        {"address", "8号楼1201室", "八号楼幺二零幺室"},
        {"address", "88号", "八十八号"},
        {"nick", "110", "幺幺零"},
        // A class's text also goes through the general rules afterwards.
        {"telephone", "电话：010-87654321，3月5日", "电话：零幺零，八七六五四三二幺，三月五日"},
        // Classes without a handler are read by the general rules.
        {"ordinal", "第3", "第三"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Normalize(c.input, c.say_as), c.expected) << c.say_as << " " << c.input;
    }
}

TEST_F(MandarinTest, RecordsNameEveryReplacement) {
    TextSegment segment;
    segment.Text = "2024年3月5日14:30，¥12";
    tn_.DoTn({&segment}, nullptr);
    EXPECT_EQ(segment.Text, "二零二四年三月五日十四点三十分，十二元");
    EXPECT_EQ(DumpChanges(segment.TnChanges),
              (std::vector<std::string>{
                  "0-15 \"2024年3月5日\" -> 0-27 \"二零二四年三月五日\"",
                  "15-20 \"14:30\" -> 27-45 \"十四点三十分\"",
                  "23-27 \"¥12\" -> 48-57 \"十二元\"",
              }));
    ExpectChangesDescribe("2024年3月5日14:30，¥12", segment.Text, segment.TnChanges);
}

}  // namespace
