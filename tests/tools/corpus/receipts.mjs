// The receipts of the corpus, made with generic ESC/POS generators from the npm registry:
// each receipt's stream (NAME.bin) and, in corpus.json, what the receipt holds: the codes
// on it (as zbarimg names them, "TYPE:DATA") and words of its text. receiptline also draws
// its receipts itself, as SVG (NAME.svg beside the stream, for make-corpus to scan).
//
//   node receipts.mjs OUTDIR
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { PNG } from 'pngjs';

const require = createRequire(import.meta.url);
const out = process.argv[2];
if (!out) {
    console.error('usage: node receipts.mjs OUTDIR');
    process.exit(2);
}
fs.mkdirSync(out, { recursive: true });

const versions = {};
for (const name of ['receiptline', '@point-of-sale/receipt-printer-encoder', 'node-thermal-printer',
                    '@node-escpos/core', 'escpos-buffer', 'pngjs']) {
    const file = path.join(process.cwd(), 'node_modules', name, 'package.json');
    versions[name] = JSON.parse(fs.readFileSync(file)).version;
}

const receipts = [];
function add(name, generator, bytes, codes, words, extra = {}) {
    fs.writeFileSync(path.join(out, `${name}.bin`), Buffer.from(bytes));
    receipts.push({ name, generator, codes, words, ...extra });
}

// A black-and-white logo: a frame and the letters of a checkerboard, 128 x 48 dots, as
// an RGBA image (pngjs's layout, and the ImageData layout the encoders take).
function logo(width = 128, height = 48) {
    const png = new PNG({ width, height });
    for (let y = 0; y < height; ++y)
        for (let x = 0; x < width; ++x) {
            const frame = x < 4 || y < 4 || x >= width - 4 || y >= height - 4;
            const check = x > 12 && x < width - 12 && y > 12 && y < height - 12 &&
                          ((x >> 3) + (y >> 3)) % 2 === 0;
            const v = frame || check ? 0 : 255;
            const i = 4 * (y * width + x);
            png.data[i] = png.data[i + 1] = png.data[i + 2] = v;
            png.data[i + 3] = 255;
        }
    return png;
}
const logo_file = path.join(out, '.logo.png');
fs.writeFileSync(logo_file, PNG.sync.write(logo()));

// ---- receiptline: receipt markdown, to ESC/POS and to its own SVG ----
{
    const receiptline = require('receiptline');
    const logo_base64 = PNG.sync.write(logo(96, 32)).toString('base64');
    const docs = {
        'receiptline-receipt': {
            encoding: 'cp437',
            doc: `{image:${logo_base64}}
^^^RECEIPT
Friday, April 3, 2026
{border:line; width:*,8}
|ITEM|AMOUNT|
Asparagus | 0.99
Broccoli | 1.99
Carrot | 2.99
-
^TOTAL | ^5.97
{border:space; width:auto}
"Bold" _Underline_ \`Inverted\`
{code:2012345678903; option:ean,hri}
{code:TARN-0042; option:code128,2,72,hri}
{code:ORDER 42; option:code39,3,80}
{code:https://example.com/receipt/42; option:qrcode,5,m}
=
`,
            languages: 'eng',
            codes: ['EAN-13:2012345678903', 'CODE-128:TARN-0042', 'CODE-39:ORDER 42',
                    'QR-Code:https://example.com/receipt/42'],
            words: ['RECEIPT', 'Friday', 'April', 'Asparagus', 'Broccoli', 'Carrot', 'TOTAL',
                    'Bold', 'Underline', 'Inverted'],
        },
        'receiptline-spaced-cp858': {
            encoding: 'cp858',
            spacing: true,
            doc: `^Café Müller
Café au lait | € 2.20
Crème brûlée | € 4.50
Apfelstrudel | € 3.80
-
Summe | € 10.50
{code:12345670; option:itf,3,60,hri}
{code:A40156B; option:codabar,2,60,hri}
{code:CODE93; option:code93,2,60,hri}
{code:036000291452; option:upc,hri}
`,
            languages: 'eng+deu+fra',
            codes: ['I2/5:12345670', 'Codabar:A40156B', 'CODE-93:CODE93', 'EAN-13:0036000291452'],
            words: ['Café', 'Müller', 'Crème', 'brûlée', 'Apfelstrudel', 'Summe'],
        },
        'receiptline-cp866': {
            encoding: 'cp866',
            doc: `^^Магазин
Хлеб | 45.00
Молоко | 89.90
-
Итого | 134.90
{code:Спасибо; option:qrcode,4,l}
`,
            languages: 'rus+eng',
            codes: ['QR-Code:Спасибо'],
            words: ['Магазин', 'Хлеб', 'Молоко', 'Итого'],
        },
        'receiptline-gb18030': {
            encoding: 'gb18030',
            doc: `^^收据
咖啡 | 12.00
茶 | 8.00
-
合计 | 20.00
谢谢光临
Thank you
{code:https://example.com/zh; option:qrcode,4,m}
`,
            languages: 'chi_sim+eng',
            codes: ['QR-Code:https://example.com/zh'],
            words: ['Thank', 'you'],
            chinese: ['收据', '咖啡', '合计', '谢谢光临'],
        },
    };
    for (const [name, r] of Object.entries(docs)) {
        const settings = { cpl: 48, encoding: r.encoding, spacing: r.spacing || false, cutting: true };
        const command = receiptline.transform(r.doc, { ...settings, command: 'escpos' });
        const svg = receiptline.transform(r.doc, { ...settings, command: 'svg' });
        fs.writeFileSync(path.join(out, `${name}.svg`), svg);
        add(name, 'receiptline', Buffer.from(command, 'binary'), r.codes, r.words,
            { languages: r.languages, encoding: r.encoding, ...(r.chinese ? { chinese: r.chinese } : {}) });
    }
}

// ---- @point-of-sale/receipt-printer-encoder (esc-pos-encoder's successor) ----
{
    const mod = await import('@point-of-sale/receipt-printer-encoder');
    const ReceiptPrinterEncoder = mod.default;
    const img = logo();
    const image = { width: img.width, height: img.height, data: new Uint8ClampedArray(img.data) };

    let e = new ReceiptPrinterEncoder({ language: 'esc-pos', columns: 48 });
    let bytes = e.initialize()
        .codepage('cp437').align('center').bold(true).line('GROCERY STORE').bold(false)
        .align('left').line('Apples     2.50').underline(true).line('Bananas    1.20')
        .underline(false).italic(true).line('Cherries   4.00').italic(false)
        .invert(true).line('Discount').invert(false)
        .width(2).height(2).line('TOTAL').width(1).height(1)
        .font('B').line('Font B small print').font('A')
        .codepage('windows1252').line('Crêpes à la française')
        .codepage('cp866').line('Привет мир')
        .barcode('3130630574613', 'ean13', 60)
        .barcode('CODE128 TEST', 'code128', 60)
        .barcode('HELLO', 'code39', 60)
        .qrcode('https://example.com/encoder', 2, 6, 'm')
        .image(image, img.width, img.height, 'threshold')
        .pulse().cut('partial').encode();
    add('encoder-grocery', 'receipt-printer-encoder', bytes,
        ['EAN-13:3130630574613', 'CODE-128:CODE128 TEST', 'CODE-39:HELLO',
         'QR-Code:https://example.com/encoder'],
        ['GROCERY', 'STORE', 'Apples', 'Bananas', 'Cherries', 'Discount', 'TOTAL', 'small',
         'print', 'Crêpes', 'française', 'Привет', 'мир'],
        // ESC 4, its italic, is no ESC/POS command.
        { languages: 'eng+fra+rus', unknown: ['1b 34 01', '1b 34 00'] });

    e = new ReceiptPrinterEncoder({ language: 'esc-pos', columns: 32 });
    bytes = e.initialize()
        .codepage('cp858').line('Kaffee      € 2,80').line('Größe: groß')
        .rule()
        .table([{ width: 16, align: 'left' }, { width: 16, align: 'right' }],
               [['Water', '1.00'], ['Juice', '2.50']])
        .box({ width: 30, align: 'center' }, 'Boxed text')
        .barcode('96385074', 'ean8', 50)
        .barcode('01234565', 'upce', 50)
        .qrcode('58 mm receipt', 2, 4, 'l')
        .cut().encode();
    add('encoder-58mm-cp858', 'receipt-printer-encoder', bytes,
        ['EAN-8:96385074', 'EAN-13:0012345000065', 'QR-Code:58 mm receipt'],
        ['Kaffee', 'Größe', 'groß', 'Water', 'Juice', 'Boxed', 'text'],
        { paper: 384, languages: 'eng+deu' });
}

// ---- node-thermal-printer ----
{
    const { ThermalPrinter, PrinterTypes, CharacterSet } = require('node-thermal-printer');
    const p = new ThermalPrinter({ type: PrinterTypes.EPSON, interface: '/dev/null',
                                   characterSet: CharacterSet.PC850_MULTILINGUAL, width: 48 });
    p.alignCenter();
    p.setTextDoubleHeight();
    p.println('THERMAL PRINTER');
    p.setTextNormal();
    p.alignLeft();
    p.println('Señor Niño paid');
    p.bold(true);
    p.println('Bold line');
    p.bold(false);
    p.underline(true);
    p.println('Underlined');
    p.underline(false);
    p.underlineThick(true);
    p.println('Thick underline');
    p.underlineThick(false);
    p.invert(true);
    p.println('Inverted');
    p.invert(false);
    p.setTypeFontB();
    p.println('Font B line');
    p.setTypeFontA();
    p.setTextSize(2, 2);
    p.println('Big');
    p.setTextNormal();
    p.setLineSpacing(40);
    p.leftRight('Left', 'Right');
    p.resetLineSpacing();
    p.table(['One', 'Two', 'Three']);
    p.drawLine();
    p.alignRight();
    p.println('Right aligned');
    p.alignLeft();
    p.upsideDown(true);
    p.println('Upside down');
    p.upsideDown(false);
    p.code128('Code128');
    p.printQR('https://example.com/thermal', { cellSize: 6 });
    p.pdf417('PDF417 data');
    p.printBarcode('4006381333931', 67, { hriPos: 2, height: 80 });
    p.printBarcode('ITF1234', 69, { hriPos: 2, height: 80 });
    p.printBarcode('0123456789012', 75, { hriPos: 2 });
    p.printBarcode('0123456789012', 77, { hriPos: 2 });
    p.printBarcode('(01)09501101530003', 74, { hriPos: 2, height: 80 });
    await p.printImage(logo_file);
    p.openCashDrawer();
    p.beep();
    p.partialCut();
    add('thermal-printer', 'node-thermal-printer', p.getBuffer(),
        ['CODE-128:Code128', 'QR-Code:https://example.com/thermal', 'EAN-13:4006381333931',
         'CODE-39:ITF1234', 'DataBar:0101234567890128', 'CODE-128:0109501101530003'],
        ['THERMAL', 'PRINTER', 'Señor', 'Niño', 'paid', 'Bold', 'Underlined', 'Thick', 'underline',
         'Inverted', 'Font', 'Big', 'Left', 'Right', 'One', 'Two', 'Three', 'aligned'],
        // Its drawer kick ESC p 00 lacks the pulse times: the printer reads the next
        // bytes as them (1B 70), and the byte after is left over.
        { languages: 'eng+spa', unknown: ['01'] });

    const q = new ThermalPrinter({ type: PrinterTypes.EPSON, interface: '/dev/null',
                                   characterSet: CharacterSet.PC866_CYRILLIC2, width: 32 });
    q.println('Касса номер 1');
    q.setCharacterSet(CharacterSet.WPC1252);
    q.println('Déjà vu');
    q.setCharacterSet(CharacterSet.PC852_LATIN2);
    q.println('Zażółć gęślą');
    q.cut();
    add('thermal-printer-codepages', 'node-thermal-printer', q.getBuffer(), [],
        ['Касса', 'номер', 'Déjà', 'Zażółć', 'gęślą'], { paper: 384, languages: 'rus+pol+fra+eng' });
}

// ---- @node-escpos/core (node-escpos) ----
{
    const { Printer, Image } = require('@node-escpos/core');
    const chunks = [];
    const adapter = {
        open(cb) { cb && cb(null); return this; },
        write(data, cb) { chunks.push(Buffer.from(data)); cb && cb(null); return this; },
        close(cb) { cb && cb(null); return this; },
        read() {},
        on() { return this; },
        emit() { return this; },
        removeAllListeners() { return this; },
    };
    const p = new Printer(adapter, { encoding: 'GB18030', width: 48 });
    const image = await Image.load(logo_file);
    p.font('a').align('ct').style('bu').size(1, 1).text('NODE ESCPOS')
        .style('normal').size(0, 0).align('lt')
        .text('中文收据 打印测试').text('Chinese receipt test')
        .barcode('590123412345', 'EAN13', { width: 2, height: 64, position: 'blw' })
        .qrcode('https://example.com/escpos', 5, 'M', 6);
    await p.image(image, 'd24');
    p.raster(image, 'normal');
    await p.qrimage('https://example.com/qrimage', { type: 'png', mode: 'dhdw', size: 4 });
    p.cashdraw(2).beep(1, 1).cut();
    await p.flush();
    add('node-escpos', '@node-escpos/core', Buffer.concat(chunks),
        ['EAN-13:5901234123457', 'QR-Code:https://example.com/escpos',
         'QR-Code:https://example.com/qrimage'],
        ['NODE', 'ESCPOS', 'Chinese', 'receipt', 'test'],
        // node-escpos sends GB18030 without FS &: for a printer that starts in Kanji
        // mode, as Chinese models do.
        { languages: 'chi_sim+eng', chinese: ['中文收据', '打印测试'], kanji: true,
          unknown: ['1b 34 00'] });
}

// ---- escpos-buffer ----
{
    const { Printer, InMemory, Style, Align, Drawer } = require('escpos-buffer');
    const c = new InMemory();
    const p = await Printer.CONNECT('TM-T20', c);
    await p.setColumns(48);
    await p.writeln('ESCPOS BUFFER', Style.DoubleHeight | Style.Bold, Align.Center);
    await p.writeln('Plain text line');
    await p.writeln('Bold text', Style.Bold);
    await p.writeln('Double width', Style.DoubleWidth, Align.Center);
    await p.writeln('Ação R$ 5,00', 0, Align.Right);
    await p.setAlignment(Align.Center);
    await p.qrcode('https://example.com/buffer', 6);
    await p.setAlignment(Align.Left);
    await p.feed(2);
    await p.buzzer();
    await p.cutter();
    await p.drawer(Drawer.First);
    add('escpos-buffer', 'escpos-buffer', c.buffer(), ['QR-Code:https://example.com/buffer'],
        ['ESCPOS', 'BUFFER', 'Plain', 'text', 'line', 'Bold', 'Double', 'width', 'Ação'],
        // BEL, its buzzer, is no ESC/POS command.
        { languages: 'eng+por', unknown: ['07'] });
}

fs.unlinkSync(logo_file);
fs.writeFileSync(path.join(out, 'corpus.json'),
                 JSON.stringify({ versions, receipts }, null, 2) + '\n');
