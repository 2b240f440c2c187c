// Prints the reader's message for each row of the relief definition table, so
// the engine's own reader can be checked against a second implementation.
use serde::Deserialize;
use std::collections::BTreeMap;

#[allow(dead_code)]
#[derive(Deserialize, Debug)]
#[serde(rename_all = "lowercase")]
enum ReliefPattern {
    Heightmap, Scallop, Seafoam, Drape, Current, Flutes, Waves, Rings, Dunes, Petals,
    Ribbons, Ripples, Chladni, Dimples, Pebbles, Undulating, Rope, Scales, Chevron, Guilloche,
}

#[allow(dead_code)]
#[derive(Deserialize, Debug)]
#[serde(rename_all = "lowercase")]
enum ReliefStrategy { Pattern, Parallel }

#[allow(dead_code)]
#[derive(Deserialize, Debug)]
#[serde(deny_unknown_fields)]
struct Heightmap {
    png: String,
    name: String,
    columns: u32,
    rows: u32,
    invert: bool,
    rotation: u8,
    flip_x: bool,
    flip_y: bool,
    lock_aspect: bool,
    background_threshold: Option<f64>,
}

#[allow(dead_code)]
#[derive(Deserialize, Debug)]
#[serde(deny_unknown_fields)]
struct FinishingSpec {
    diameter: f64,
    shank_diameter: Option<f64>,
    taper_angle: f64,
    tip_radius: f64,
    flute_length: f64,
    feed_rate: f64,
    plunge_rate: f64,
    spindle_speed: f64,
    spindle_delay: f64,
    stepover: f64,
    pass_depth: f64,
    angle: f64,
    allowance: f64,
}

#[allow(dead_code)]
#[derive(Deserialize, Debug)]
#[serde(deny_unknown_fields)]
struct ReliefSpec {
    version: u32,
    pattern: ReliefPattern,
    width: f64,
    height: f64,
    depth: f64,
    scale: f64,
    distortion: f64,
    direction: f64,
    seed: u32,
    border: f64,
    resolution: f64,
    strategy: ReliefStrategy,
    cross_finish: bool,
    parameters: BTreeMap<String, f64>,
    heightmap: Option<Heightmap>,
    finishing: Option<FinishingSpec>,
}

const BASE: &str = r#"{"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{}}"#;
const HEIGHTMAP: &str = r#"{"png":"AAAA","name":"x","columns":2,"rows":2,"invert":false,"rotation":0,"flip_x":false,"flip_y":false,"lock_aspect":true}"#;
const FINISHING: &str = r#"{"diameter":3.0,"taper_angle":0.0,"tip_radius":1.5,"flute_length":12.0,"feed_rate":1000.0,"plunge_rate":300.0,"spindle_speed":18000.0,"spindle_delay":0.0,"stepover":0.3,"pass_depth":3.0,"angle":0.0,"allowance":0.2}"#;

fn with(key: &str, value: &str) -> String {
    // Replaces the value of `key` in BASE, or appends the key.
    let pattern = format!("\"{}\":", key);
    if let Some(at) = BASE.find(&pattern) {
        let start = at + pattern.len();
        let rest = &BASE[start..];
        let end = if rest.starts_with('"') { rest[1..].find('"').unwrap() + 2 }
                  else if rest.starts_with('{') { rest.find('}').unwrap() + 1 }
                  else { rest.find(|c| c == ',' || c == '}').unwrap() };
        format!("{}{}{}", &BASE[..start], value, &rest[end..])
    } else {
        format!("{},\"{}\":{}}}", &BASE[..BASE.len() - 1], key, value)
    }
}

fn without(key: &str) -> String {
    let pattern = format!("\"{}\":", key);
    let at = BASE.find(&pattern).unwrap();
    let rest = &BASE[at..];
    match rest.find(',') {
        Some(comma) => format!("{}{}", &BASE[..at], &rest[comma + 1..]),
        // The last key: drop the comma before it instead.
        None => format!("{}}}", &BASE[..at - 1]),
    }
}

pub fn rows() -> Vec<(&'static str, String)> {
    vec![
        ("valid", BASE.to_string()),
        ("heightmap and finishing", format!("{},\"heightmap\":{},\"finishing\":{}}}", &BASE[..BASE.len() - 1], HEIGHTMAP, FINISHING)),
        ("null heightmap and finishing", format!("{},\"heightmap\":null,\"finishing\":null}}", &BASE[..BASE.len() - 1])),
        ("width written 150", with("width", "150")),
        ("Width", BASE.replace("\"width\"", "\"Width\"")),
        ("unknown heightmap key", with("heightmap", &HEIGHTMAP.replace("\"name\"", "\"title\""))),
        ("unknown finishing key", with("finishing", &FINISHING.replace("\"angle\"", "\"Angle\""))),
        ("duplicate key", BASE.replace("\"depth\":3.0", "\"depth\":3.0,\"depth\":3.0")),
        ("missing parameters", without("parameters")),
        ("missing width and depth", without("width").replace("\"depth\":3.0,", "")),
        ("missing heightmap rows", with("heightmap", &HEIGHTMAP.replace("\"rows\":2,", ""))),
        ("seed 1.5", with("seed", "1.5")),
        ("seed 3e2", with("seed", "3e2")),
        ("seed -1", with("seed", "-1")),
        ("seed 2^32", with("seed", "4294967296")),
        ("seed 4294967295", with("seed", "4294967295")),
        ("rotation 256", with("heightmap", &HEIGHTMAP.replace("\"rotation\":0", "\"rotation\":256"))),
        ("rotation 255", with("heightmap", &HEIGHTMAP.replace("\"rotation\":0", "\"rotation\":255"))),
        ("width null", with("width", "null")),
        ("width true", with("width", "true")),
        ("width string", with("width", "\"150\"")),
        ("width 1e400", with("width", "1e400")),
        ("cross_finish 1", with("cross_finish", "1")),
        ("parameters list", with("parameters", "[]")),
        ("parameter string", with("parameters", "{\"drops\":\"3\"}")),
        ("drops twice", with("parameters", "{\"drops\":3,\"drops\":4}")),
        ("heightmap 5", with("heightmap", "5")),
        ("heightmap list", with("heightmap", "[]")),
        ("background threshold null", with("heightmap", &HEIGHTMAP.replace("}", ",\"background_threshold\":null}"))),
        ("background threshold string", with("heightmap", &HEIGHTMAP.replace("}", ",\"background_threshold\":\"x\"}"))),
        ("shank diameter null", with("finishing", &FINISHING.replace("}", ",\"shank_diameter\":null}"))),
        ("trailing characters", format!("{} x", BASE)),
        ("new lines after", format!("{}\n \n", BASE)),
        ("empty text", String::new()),
        ("pattern 5", with("pattern", "5")),
        ("pattern null", with("pattern", "null")),
        ("pattern list", with("pattern", "[]")),
        ("Scallop", with("pattern", "\"Scallop\"")),
        ("strategy spiral", with("strategy", "\"spiral\"")),
        ("strategy 1", with("strategy", "1")),
        ("pattern object form", with("pattern", "{\"rope\":null}")),
        ("pattern object unknown", with("pattern", "{\"Rope\":null}")),
        ("pattern object number key", with("pattern", "{5:null}")),
        ("pattern object value", with("pattern", "{\"rope\":1}")),
        ("top level list", "[]".to_string()),
        ("top level number", "5".to_string()),
        ("multi-line missing key", "{\n  \"version\": 1,\n  \"pattern\": \"rope\"\n}".to_string()),
    ]
}

fn main() {
    println!("row\tresult\ttext");
    for (name, text) in rows() {
        let result = match serde_json::from_str::<ReliefSpec>(&text) {
            Ok(_) => "ok".to_string(),
            Err(e) => e.to_string(),
        };
        println!("{}\t{}\t{}", name, result, serde_json::to_string(&text).unwrap());
    }
}
