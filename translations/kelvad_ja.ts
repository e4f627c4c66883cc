<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name>app::FrequencyModel</name>
    <message>
        <source>%1 bytes</source>
        <extracomment>%1 バイト</extracomment>
        <translation>%1 バイト</translation>
    </message>
    <message>
        <source>Value</source>
        <extracomment>値</extracomment>
        <translation>値</translation>
    </message>
    <message>
        <source>Lines</source>
        <extracomment>行数</extracomment>
        <translation>行数</translation>
    </message>
    <message>
        <source>Share</source>
        <extracomment>割合</extracomment>
        <translation>割合</translation>
    </message>
</context>
<context>
    <name>app::FrequencyWindow</name>
    <message>
        <source>Frequency of values — %1</source>
        <extracomment>値の頻度 — %1</extracomment>
        <translation>値の頻度 — %1</translation>
    </message>
    <message>
        <source>The file could not be read.</source>
        <extracomment>ファイルを読めませんでした。</extracomment>
        <translation>ファイルを読めませんでした。</translation>
    </message>
    <message>
        <source>Counting…</source>
        <extracomment>数えています…</extracomment>
        <translation>数えています…</translation>
    </message>
    <message>
        <source>%1 (the file has changed: counting stopped)</source>
        <extracomment>%1（ファイルが変わったので、数えるのをやめました）</extracomment>
        <translation>%1（ファイルが変わったので、数えるのをやめました）</translation>
    </message>
    <message>
        <source>Lines too short for this value: %1</source>
        <extracomment>この値の届かない行: %1</extracomment>
        <translation>この値の届かない行: %1</translation>
    </message>
    <message>
        <source>Lines: %1, distinct values: %2</source>
        <extracomment>%1 行、%2 種類の値</extracomment>
        <translation>%1 行、%2 種類の値</translation>
    </message>
    <message>
        <source>%1 (the file could not be read to its end: these are the lines before)</source>
        <extracomment>%1（ファイルを最後まで読めませんでした。数えたのはその前の行です）</extracomment>
        <translation>%1（ファイルを最後まで読めませんでした。数えたのはその前の行です）</translation>
    </message>
    <message>
        <source>Counting: %1% (%2 lines so far)</source>
        <extracomment>数えています %1%（%2 行）</extracomment>
        <translation>数えています %1%（%2 行）</translation>
    </message>
    <message>
        <source>%1, the first %3 of %2 distinct values shown</source>
        <extracomment>%1、%2 種類の値のうち上位 %3 を表示</extracomment>
        <translation>%1、%2 種類の値のうち上位 %3 を表示</translation>
    </message>
    <message>
        <source>%1 (sorting…)</source>
        <extracomment>%1（並べ替えています…）</extracomment>
        <translation>%1（並べ替えています…）</translation>
    </message>
</context>
<context>
    <name>app::MainWindow</name>
    <message>
        <source>Frequency of values…</source>
        <extracomment>値の頻度…</extracomment>
        <translation>値の頻度…</translation>
    </message>
    <message>
        <source>Frequency of line lengths</source>
        <extracomment>行の長さの頻度</extracomment>
        <translation>行の長さの頻度</translation>
    </message>
    <message>
        <source>line length</source>
        <extracomment>行の長さ</extracomment>
        <translation>行の長さ</translation>
    </message>
    <message>
        <source>%1 (position %2, length %3)</source>
        <extracomment>%1（位置 %2、長さ %3）</extracomment>
        <translation>%1（位置 %2、長さ %3）</translation>
    </message>
    <message>
        <source>Go to line…</source>
        <extracomment>行へ移動…</extracomment>
        <translation>行へ移動…</translation>
    </message>
    <message>
        <source>Save &amp;layout…</source>
        <extracomment>レイアウトの保存(&amp;L)…</extracomment>
        <translation>レイアウトの保存(&amp;L)…</translation>
    </message>
    <message>
        <source>Open la&amp;yout…</source>
        <extracomment>レイアウトを開く(&amp;Y)…</extracomment>
        <translation>レイアウトを開く(&amp;Y)…</translation>
    </message>
    <message>
        <source>Layout saved: %1</source>
        <extracomment>レイアウトを保存しました: %1</extracomment>
        <translation>レイアウトを保存しました: %1</translation>
    </message>
    <message>
        <source>Records</source>
        <extracomment>レコード一覧</extracomment>
        <translation>レコード一覧</translation>
    </message>
    <message>
        <source>Save as CSV/TSV…</source>
        <extracomment>CSV/TSV で書き出し…</extracomment>
        <translation>CSV/TSV で書き出し…</translation>
    </message>
    <message>
        <source>Enter in the search text</source>
        <extracomment>検索文字で Enter</extracomment>
        <translation>検索文字で Enter</translation>
    </message>
    <message>
        <source>Propose a layout…</source>
        <extracomment>レイアウトを提案…</extracomment>
        <translation>レイアウトを提案…</translation>
    </message>
    <message>
        <source>Selection to a field</source>
        <extracomment>選択範囲を項目に</extracomment>
        <translation>選択範囲を項目に</translation>
    </message>
    <message>
        <source>Field names…</source>
        <extracomment>項目名…</extracomment>
        <translation>項目名…</translation>
    </message>
    <message>
        <source>Name No%1…</source>
        <extracomment>No%1 の名前…</extracomment>
        <translation>No%1 の名前…</translation>
    </message>
    <message>
        <source>Layout proposal</source>
        <extracomment>レイアウトの提案</extracomment>
        <translation>レイアウトの提案</translation>
    </message>
    <message>
        <source>%1 of %2 proposed fields filled in: no more free grid rows</source>
        <extracomment>%1 / %2 項目を入れました。空いている行がもうありません。</extracomment>
        <translation>%1 / %2 項目を入れました。空いている行がもうありません。</translation>
    </message>
    <message>
        <source>%1 proposed fields filled in</source>
        <extracomment>提案した %1 項目を入れました。</extracomment>
        <translation>提案した %1 項目を入れました。</translation>
    </message>
    <message>
        <source>Select bytes of the line first: nothing changed</source>
        <extracomment>Memo1 でバイトを選択してください。何も変えていません。</extracomment>
        <translation>Memo1 でバイトを選択してください。何も変えていません。</translation>
    </message>
    <message>
        <source>No free grid row: nothing changed</source>
        <extracomment>空いている行がありません。何も変えていません。</extracomment>
        <translation>空いている行がありません。何も変えていません。</translation>
    </message>
    <message>
        <source>No%1: position %2, length %3</source>
        <extracomment>No%1: 位置 %2 長さ %3</extracomment>
        <translation>No%1: 位置 %2 長さ %3</translation>
    </message>
</context>
<context>
    <name>app::RecordsModel</name>
    <message>
        <source>Line</source>
        <extracomment>行</extracomment>
        <translation>行</translation>
    </message>
    <message>
        <source>Bytes</source>
        <extracomment>バイト</extracomment>
        <translation>バイト</translation>
    </message>
    <message>
        <source>Position %1, length %2</source>
        <extracomment>位置 %1 長さ %2</extracomment>
        <translation>位置 %1 長さ %2</translation>
    </message>
    <message>
        <source>Unreadable</source>
        <extracomment>読めません</extracomment>
        <translation>読めません</translation>
    </message>
    <message>
        <source>A line of more than %1 bytes: only its first %1 bytes are read.</source>
        <extracomment>%1 バイトを超える行です。先頭の %1 バイトだけが読まれます。</extracomment>
        <translation>%1 バイトを超える行です。先頭の %1 バイトだけが読まれます。</translation>
    </message>
</context>
<context>
    <name>app::RecordsTable</name>
    <message>
        <source>Records</source>
        <extracomment>レコード一覧</extracomment>
        <translation>レコード一覧</translation>
    </message>
    <message>
        <source>No file is open.</source>
        <extracomment>ファイルが開かれていません。</extracomment>
        <translation>ファイルが開かれていません。</translation>
    </message>
    <message>
        <source>Records — %1</source>
        <extracomment>レコード一覧 — %1</extracomment>
        <translation>レコード一覧 — %1</translation>
    </message>
    <message>
        <source>Lines not counted</source>
        <extracomment>行を数えていません</extracomment>
        <translation>行を数えていません</translation>
    </message>
    <message>
        <source>The file has changed. %1</source>
        <extracomment>ファイルが変更されました。%1</extracomment>
        <translation>ファイルが変更されました。%1</translation>
    </message>
</context>
<context>
    <name>app::RowsDialog</name>
    <message>
        <source>Save as CSV/TSV</source>
        <extracomment>CSV/TSV で書き出し</extracomment>
        <translation>CSV/TSV で書き出し</translation>
    </message>
    <message>
        <source>CSV (comma-separated)</source>
        <extracomment>CSV（カンマ区切り）</extracomment>
        <translation>CSV（カンマ区切り）</translation>
    </message>
    <message>
        <source>TSV (tab-separated)</source>
        <extracomment>TSV（タブ区切り）</extracomment>
        <translation>TSV（タブ区切り）</translation>
    </message>
    <message>
        <source>Format:</source>
        <extracomment>形式:</extracomment>
        <translation>形式:</translation>
    </message>
    <message>
        <source>CP932 (the bytes as they are)</source>
        <extracomment>CP932（そのままのバイト）</extracomment>
        <translation>CP932（そのままのバイト）</translation>
    </message>
    <message>
        <source>Encoding:</source>
        <extracomment>文字コード:</extracomment>
        <translation>文字コード:</translation>
    </message>
    <message>
        <source>Line ends:</source>
        <extracomment>改行:</extracomment>
        <translation>改行:</translation>
    </message>
    <message>
        <source>A heading row first (No1 … in join order)</source>
        <extracomment>先頭に見出しの行（No1 … 結合順）</extracomment>
        <translation>先頭に見出しの行（No1 … 結合順）</translation>
    </message>
    <message>
        <source>Begin with a UTF-8 byte order mark</source>
        <extracomment>UTF-8 の BOM を付ける</extracomment>
        <translation>UTF-8 の BOM を付ける</translation>
    </message>
    <message>
        <source>Stop the export at a value that is not CP932</source>
        <extracomment>CP932 として読めない値があれば書き出しを中止する</extracomment>
        <translation>CP932 として読めない値があれば書き出しを中止する</translation>
    </message>
</context>
<context>
    <name>kelvad</name>
    <message>
        <source>%1 of %2 bytes (%3%)</source>
        <extracomment>%2 バイト中 %1 バイト（%3%）</extracomment>
        <translation>%2 バイト中 %1 バイト（%3%）</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <extracomment>%1 バイト</extracomment>
        <translation>%1 バイト</translation>
    </message>
    <message>
        <source>, %1 MB/s</source>
        <extracomment>、%1 MB/s</extracomment>
        <translation>、%1 MB/s</translation>
    </message>
    <message>
        <source>%1 records, %2 bytes written to %3 in %4 s</source>
        <extracomment>%1 件、%2 バイトを %3 に書き出しました（%4 秒）</extracomment>
        <translation>%1 件、%2 バイトを %3 に書き出しました（%4 秒）</translation>
    </message>
    <message>
        <source>%1 runs from byte 2 of %2 to byte 1 of %3</source>
        <extracomment>%1 は%2の2バイト目から%3の1バイト目まで</extracomment>
        <translation>%1 は%2の2バイト目から%3の1バイト目まで</translation>
    </message>
    <message>
        <source>%1 starts at byte 2 of %2</source>
        <extracomment>%1 は%2の2バイト目から</extracomment>
        <translation>%1 は%2の2バイト目から</translation>
    </message>
    <message>
        <source>%1 ends at byte 1 of %2</source>
        <extracomment>%1 は%2の1バイト目まで</extracomment>
        <translation>%1 は%2の1バイト目まで</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <extracomment>表示(&amp;V)</extracomment>
        <translation>表示(&amp;V)</translation>
    </message>
    <message>
        <source>Lines: %1</source>
        <extracomment>%1 行</extracomment>
        <translation>%1 行</translation>
    </message>
    <message>
        <source>Counting lines: %1% (%2 so far)</source>
        <extracomment>行を数えています %1%（%2 行）</extracomment>
        <translation>行を数えています %1%（%2 行）</translation>
    </message>
    <message>
        <source>Lines: read error</source>
        <extracomment>行数: 読み込みエラー</extracomment>
        <translation>行数: 読み込みエラー</translation>
    </message>
    <message>
        <source>Go to line</source>
        <extracomment>行へ移動</extracomment>
        <translation>行へ移動</translation>
    </message>
    <message>
        <source>Line number, or a place in the file (such as 50%):</source>
        <extracomment>行番号、またはファイルの中の位置（50% など）:</extracomment>
        <translation>行番号、またはファイルの中の位置（50% など）:</translation>
    </message>
    <message>
        <source>Save layout</source>
        <extracomment>レイアウトの保存</extracomment>
        <translation>レイアウトの保存</translation>
    </message>
    <message>
        <source>Open layout</source>
        <extracomment>レイアウトを開く</extracomment>
        <translation>レイアウトを開く</translation>
    </message>
    <message>
        <source>KELVAD layouts (*.json)</source>
        <extracomment>KELVAD のレイアウト (*.json)</extracomment>
        <translation>KELVAD のレイアウト (*.json)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <extracomment>すべてのファイル (*)</extracomment>
        <translation>すべてのファイル (*)</translation>
    </message>
    <message>
        <source>There is more after a line break</source>
        <extracomment>改行のあとにも文字があります</extracomment>
        <translation>改行のあとにも文字があります</translation>
    </message>
    <message>
        <source>; %1 value(s) held bytes that are not CP932, written as U+FFFD</source>
        <extracomment>、CP932 でないバイトを含む値 %1 個を U+FFFD にして書き出しました</extracomment>
        <translation>、CP932 でないバイトを含む値 %1 個を U+FFFD にして書き出しました</translation>
    </message>
    <message>
        <source>not a CP932 character</source>
        <extracomment>CP932 の文字ではありません</extracomment>
        <translation>CP932 の文字ではありません</translation>
    </message>
    <message>
        <source>「%1」%2, byte %3</source>
        <extracomment>「%1」%2 の%3バイト目</extracomment>
        <translation>「%1」%2 の%3バイト目</translation>
    </message>
    <message>
        <source>control character</source>
        <extracomment>制御文字</extracomment>
        <translation>制御文字</translation>
    </message>
    <message>
        <source>outside the fields</source>
        <extracomment>フィールド外</extracomment>
        <translation>フィールド外</translation>
    </message>
    <message>
        <source>Selected: position %1, length %2</source>
        <extracomment>選択 位置 %1 長さ %2</extracomment>
        <translation>選択 位置 %1 長さ %2</translation>
    </message>
    <message>
        <source>Position %1 %2 %3</source>
        <extracomment>位置 %1 %2 %3</extracomment>
        <translation>位置 %1 %2 %3</translation>
    </message>
    <message>
        <source>Position %1 (end of line)</source>
        <extracomment>位置 %1（行末）</extracomment>
        <translation>位置 %1（行末）</translation>
    </message>
    <message>
        <source>Line of %1 bytes</source>
        <extracomment>行 %1 バイト</extracomment>
        <translation>行 %1 バイト</translation>
    </message>
    <message>
        <source>Cut at %1 bytes (the line has %2)</source>
        <extracomment>%1 バイトで切れています（行は %2 バイト）</extracomment>
        <translation>%1 バイトで切れています（行は %2 バイト）</translation>
    </message>
    <message>
        <source>Shown up to a NUL byte (the line has %1 bytes)</source>
        <extracomment>NUL バイトで表示が終わります（行は %1 バイト）</extracomment>
        <translation>NUL バイトで表示が終わります（行は %1 バイト）</translation>
    </message>
    <message>
        <source>Not readable as CP932: is it a UTF-8 file?</source>
        <extracomment>CP932 として読めない行です。UTF-8 のファイルでは？</extracomment>
        <translation>CP932 として読めない行です。UTF-8 のファイルでは？</translation>
    </message>
    <message>
        <source>The line shown is being edited</source>
        <extracomment>表示中の行を編集しています</extracomment>
        <translation>表示中の行を編集しています</translation>
    </message>
    <message>
        <source>/</source>
        <extracomment>／</extracomment>
        <translation>／</translation>
    </message>
    <message>
        <source>Proposed layout</source>
        <extracomment>レイアウトの提案</extracomment>
        <translation>レイアウトの提案</translation>
    </message>
    <message>
        <source>Position</source>
        <extracomment>位置</extracomment>
        <translation>位置</translation>
    </message>
    <message>
        <source>Length</source>
        <extracomment>長さ</extracomment>
        <translation>長さ</translation>
    </message>
    <message>
        <source>Reason</source>
        <extracomment>理由</extracomment>
        <translation>理由</translation>
    </message>
    <message>
        <source>Name</source>
        <extracomment>名前</extracomment>
        <translation>名前</translation>
    </message>
    <message>
        <source>Proposed from %1 lines. Free grid rows: %2 (filled from the top, in byte order)</source>
        <extracomment>%1 行から提案しました。空いている行: %2（上から順に埋めます）</extracomment>
        <translation>%1 行から提案しました。空いている行: %2（上から順に埋めます）</translation>
    </message>
    <message>
        <source>Fill in the join ranks too</source>
        <extracomment>結合順位も入れる</extracomment>
        <translation>結合順位も入れる</translation>
    </message>
    <message>
        <source>Field names</source>
        <extracomment>項目名</extracomment>
        <translation>項目名</translation>
    </message>
</context>
</TS>
