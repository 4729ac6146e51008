import { Paper, Text } from "@mantine/core";
import { PageFrame } from "./PageFrame";

/** An area whose pages are still to come: its title, what it is for, and a calm empty state. */
export function AreaPlaceholder(props: { title: string; intro: string; marina: string; soon: string }) {
  return (
    <PageFrame title={props.title} intro={props.intro} marina={props.marina}>
      <Paper withBorder p="xl" radius="md" bg="white">
        <Text c="gray.7" size="sm" ta="center">
          {props.soon}
        </Text>
      </Paper>
    </PageFrame>
  );
}
