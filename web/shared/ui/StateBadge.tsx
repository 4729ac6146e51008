// A record's state as its word on a pale ground with a coloured edge: the word stays dark, so it
// reads at AA whatever the colour, and the colour only repeats what the word says, so a state
// never rests on colour alone.
import { Text } from "@mantine/core";

export type StateTone = "green" | "orange" | "yellow" | "red" | "gray" | "blue" | "teal" | "violet";

export function StateBadge(props: {
  /** The edge's colour: a Mantine colour name (`colour` is the same, by its other name). */
  tone?: StateTone | string;
  colour?: string;
  label: string;
  state?: string;
  testId?: string;
}) {
  const tone = props.tone ?? props.colour ?? "gray";
  return (
    <Text
      span
      size="xs"
      fw={600}
      data-state={props.state}
      data-testid={props.testId}
      style={{
        display: "inline-block",
        whiteSpace: "nowrap",
        padding: "1px 8px",
        borderRadius: 4,
        borderLeft: `4px solid var(--mantine-color-${tone}-6)`,
        background: `var(--mantine-color-${tone}-0)`,
        color: "var(--mantine-color-dark-9)",
      }}
    >
      {props.label}
    </Text>
  );
}
