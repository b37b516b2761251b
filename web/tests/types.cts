// The CommonJS side of types.mts: require("talvora") has the same types.
import talvora = require("talvora");

async function main(): Promise<void> {
    const out: Uint8Array = await talvora.convert(new Uint8Array(0), { strip: true });
    const converter: talvora.Converter = await talvora.load();
    // @ts-expect-error an option the conversion does not have
    converter.convert(out, { markup: false });
}
void main();
