// A length in metres or an angle in degrees typed in the desk's decimal format, kept as the
// map's integer centimetres or tenths of a degree and handed over on Enter or when left.
import { NumberInput } from "@mantine/core";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";

export function Field(props: { label: string; value: number; onCommit: (v: number) => void; unit: "m" | "deg" }) {
  const { i18n } = useTranslation();
  const shown = props.unit === "m" ? props.value / 100 : props.value / 10;
  const [text, setText] = useState<string | number>(shown);
  useEffect(() => setText(shown), [shown]);
  const commit = () => {
    const n = typeof text === "string" ? Number(text.replace(",", ".")) : text;
    if (!Number.isFinite(n)) return setText(shown);
    props.onCommit(Math.round(n * (props.unit === "m" ? 100 : 10)));
  };
  return (
    <NumberInput
      label={props.label}
      value={text}
      onChange={setText}
      onBlur={commit}
      onKeyDown={(e) => e.key === "Enter" && commit()}
      decimalSeparator={i18n.language === "it" ? "," : "."}
      decimalScale={props.unit === "m" ? 2 : 1}
      hideControls
    />
  );
}
