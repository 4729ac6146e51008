// A state as its word on a pale ground with a coloured edge: the word stays dark, so it reads at
// AA whatever the colour, and the colour only repeats what the word says.
import { Text } from "@mantine/core";

export function StateBadge({ colour, label, state }: { colour: string; label: string; state?: string }) {
  return (
    <Text
      span
      size="xs"
      fw={600}
      data-state={state}
      style={{
        display: "inline-block",
        whiteSpace: "nowrap",
        padding: "1px 8px",
        borderRadius: 4,
        borderLeft: `4px solid var(--mantine-color-${colour}-6)`,
        background: `var(--mantine-color-${colour}-0)`,
        color: "var(--mantine-color-dark-9)",
      }}
    >
      {label}
    </Text>
  );
}
