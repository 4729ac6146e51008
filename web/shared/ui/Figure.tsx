// A figure of a page's summary: its label small, its value large in tabular digits.
import { Stack, Text } from "@mantine/core";
import type { ReactNode } from "react";

export function Figure({ label, value, testId }: { label: string; value: ReactNode; testId?: string }) {
  return (
    <Stack gap={0} data-testid={testId}>
      <Text size="xs" c="gray.7">
        {label}
      </Text>
      <Text fw={600} size="lg" style={{ fontVariantNumeric: "tabular-nums" }}>
        {value}
      </Text>
    </Stack>
  );
}
