// A record's state as a word with a coloured edge: the colour only repeats what the word says,
// so a state never rests on colour alone.
import { Text } from "@mantine/core";

export type StateTone = "green" | "orange" | "yellow" | "red" | "gray" | "blue" | "teal" | "violet";

export function StateBadge({ tone, label, state, testId }: { tone: StateTone; label: string; state?: string; testId?: string }) {
  return (
    <Text
      span
      size="xs"
      fw={600}
      data-state={state}
      data-testid={testId}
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
      {label}
    </Text>
  );
}
