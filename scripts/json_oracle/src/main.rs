// Prints the reader's message for each row of the sketch document table, so
// the engine's own reader can be checked against a second implementation.
use serde::Deserialize;
use std::collections::BTreeMap;

#[allow(dead_code)]
#[derive(Deserialize, Debug)]
#[serde(deny_unknown_fields)]
struct Design {
    version: u8,
    width: f64,
    height: f64,
    components: Vec<Component>,
}

#[allow(dead_code)]
#[derive(Deserialize, Debug)]
#[serde(deny_unknown_fields)]
struct Component {
    id: String,
    label: String,
    kind: String,
    parameters: BTreeMap<String, f64>,
    #[serde(default)]
    paths: Vec<String>,
}

fn rows() -> Vec<(&'static str, String)> {
    let c = r#"{"id":"a","label":"Rosette","kind":"radial","parameters":{}}"#;
    let doc = |components: &str| format!(r#"{{"version":2,"width":120,"height":120,"components":[{}]}}"#, components);
    let base = doc(c);
    let padded = |size: usize| {
        let mut s = base.clone();
        while s.len() < size { s.push(' '); }
        s
    };
    let nested = |n: usize| "[".repeat(n) + &"]".repeat(n);
    vec![
        ("valid", base.clone()),
        ("bom", format!("\u{feff}{}", base)),
        ("empty text", String::new()),
        ("white space only", " \n ".to_string()),
        ("newline after", format!("{}\n", base)),
        ("trailing characters", format!("{} x", base)),
        ("second document", format!("{}\n{}", base, base)),
        ("trailing comma in object", r#"{"version":2,"width":120,"height":120,"components":[],}"#.to_string()),
        ("trailing comma in list", doc(&format!("{},", c))),
        ("duplicate key", r#"{"version":2,"version":2,"width":120,"height":120,"components":[]}"#.to_string()),
        ("unknown key", doc(r#"{"id":"a","label":"R","kind":"radial","name":"x","parameters":{}}"#)),
        ("unknown document key", r#"{"version":2,"size":1}"#.to_string()),
        ("missing key", doc(r#"{"id":"a","label":"R","kind":"radial"}"#)),
        ("missing document key", r#"{"version":2,"width":1}"#.to_string()),
        ("missing key multi-line", "{\n  \"version\": 2,\n  \"width\": 1\n}".to_string()),
        ("version 2.0", r#"{"version":2.0,"width":120,"height":120,"components":[]}"#.to_string()),
        ("version 256", r#"{"version":256,"width":120,"height":120,"components":[]}"#.to_string()),
        ("version -1", r#"{"version":-1,"width":120,"height":120,"components":[]}"#.to_string()),
        ("version 1e20", r#"{"version":1e20,"width":120,"height":120,"components":[]}"#.to_string()),
        ("version -0", r#"{"version":-0,"width":120,"height":120,"components":[]}"#.to_string()),
        ("version string", r#"{"version":"2","width":120,"height":120,"components":[]}"#.to_string()),
        ("width true", r#"{"version":2,"width":true,"height":120,"components":[]}"#.to_string()),
        ("width null", r#"{"version":2,"width":null,"height":120,"components":[]}"#.to_string()),
        ("width 1e400", r#"{"version":2,"width":1e400,"height":120,"components":[]}"#.to_string()),
        ("width 1e-400", r#"{"version":2,"width":1e-400,"height":120,"components":[]}"#.to_string()),
        ("width 01", r#"{"version":2,"width":01,"height":120,"components":[]}"#.to_string()),
        ("width 1.", r#"{"version":2,"width":1.,"height":120,"components":[]}"#.to_string()),
        ("width -", r#"{"version":2,"width":-,"height":120,"components":[]}"#.to_string()),
        ("width 1e", r#"{"version":2,"width":1e,"height":120,"components":[]}"#.to_string()),
        ("paths absent", base.clone()),
        ("paths null", doc(r#"{"id":"a","label":"R","kind":"accent","parameters":{},"paths":null}"#)),
        ("paths given", doc(r#"{"id":"a","label":"R","kind":"accent","parameters":{},"paths":["M0 0 L1 1"]}"#)),
        ("parameters twice", doc(r#"{"id":"a","label":"R","kind":"radial","parameters":{"count":8,"count":10}}"#)),
        ("parameter string", doc(r#"{"id":"a","label":"R","kind":"radial","parameters":{"count":"8"}}"#)),
        ("parameters list", doc(r#"{"id":"a","label":"R","kind":"radial","parameters":[]}"#)),
        ("component null", doc("null")),
        ("component number", doc("5")),
        ("document array form", r#"[2,200,150,[]]"#.to_string()),
        ("document array of 3", r#"[2,200,150]"#.to_string()),
        ("document array of 5", r#"[2,200,150,[],1]"#.to_string()),
        ("document array trailing comma", r#"[2,200,150,[],]"#.to_string()),
        ("component array of 3", doc(r#"["a","R","radial"]"#)),
        ("component array of 4", doc(r#"["a","R","radial",{}]"#)),
        ("component array of 5", doc(r#"["a","R","accent",{},["M0 0 L1 1"]]"#)),
        ("component array of 6", doc(r#"["a","R","accent",{},[],1]"#)),
        ("lone leading surrogate", doc(r#"{"id":"a","label":"\uD800","kind":"radial","parameters":{}}"#)),
        ("lone trailing surrogate", doc(r#"{"id":"a","label":"\uDC00","kind":"radial","parameters":{}}"#)),
        ("surrogate pair", doc(r#"{"id":"a","label":"\uD83D\uDE00","kind":"radial","parameters":{"x":"\uD83D\uDE00\n"}}"#)),
        ("short hex escape", doc(r#"{"id":"a","label":"\u12","kind":"radial","parameters":{}}"#)),
        ("invalid escape", doc(r#"{"id":"a","label":"\x","kind":"radial","parameters":{}}"#)),
        ("raw control character", doc("{\"id\":\"a\",\"label\":\"a\u{1}b\",\"kind\":\"radial\",\"parameters\":{}}")),
        ("raw line feed in string", doc("{\"id\":\"a\",\"label\":\"a\nb\",\"kind\":\"radial\",\"parameters\":{}}")),
        ("empty text value", doc(r#"{"id":"","label":"","kind":"","parameters":{}}"#)),
        ("unclosed string", r#"{"version"#.to_string()),
        ("unclosed object", r#"{"version":2"#.to_string()),
        ("unclosed list", r#"{"version":2,"width":1,"height":1,"components":["#.to_string()),
        ("missing colon", r#"{"version" 2}"#.to_string()),
        ("missing comma", r#"{"version":2 "width":1}"#.to_string()),
        ("missing list comma", doc(&format!("{} {}", c, c))),
        ("key not a string", r#"{version:2}"#.to_string()),
        ("bad literal", r#"{"version":2,"width":nul,"height":1,"components":[]}"#.to_string()),
        ("200 nested arrays", nested(200)),
        ("127 nested values", nested(127)),
        ("128 nested values", nested(128)),
        ("98304 bytes", padded(98304)),
        ("98305 bytes", padded(98305)),
    ]
}

fn main() {
    println!("row\tresult");
    for (name, text) in rows() {
        let result = if name.ends_with("nested values") {
            match serde_json::from_str::<serde_json::Value>(&text) {
                Ok(_) => "ok".to_string(),
                Err(e) => e.to_string(),
            }
        } else {
            match serde_json::from_str::<Design>(&text) {
                Ok(d) => format!("ok {:?}", d),
                Err(e) => e.to_string(),
            }
        };
        println!("{}\t{}", name, result);
    }
}
